// Template tags: life cycle, bound validators and the float-list reading the checks share.
#include "templates/dod_tag.h"

#include <atomic>
#include <cmath>

#include "templates/dod_data_manager.h"
#include "templates/dod_error_handler.h"
#include "templates/dod_template_names.h"
#include "templates/dod_validator_tables.h"
#include "zel/c_locale_number.h"

namespace DODLib {

namespace {
// Counts tags that have been constructed and not yet destroyed. It is atomic, so tags made and
// destroyed on several threads still give an exact count.
std::atomic<int64_t> liveTags{0};
}

Tag::Tag()
{
    ++liveTags;
}

Tag::~Tag()
{
    // Each singleton is touched only if it is there: the error handler only when Instance returns
    // one, and the data manager only after Exists confirms it. A tag destroyed after either one is
    // gone skips that step.
    if (ErrorHandler* errors = ErrorHandler::Instance())
        errors->RemoveTagRecord(this);
    if (DataManager::Exists())
        DataManager::Instance()->RemoveTag(this);
    --liveTags;
}

int64_t Tag::LiveCount()
{
    return liveTags.load();
}

void Tag::BindValidators(const SoupHandle& fieldDefinition)
{
    // Binds the (validator, arguments) pairs in the order NamedTagValidators yields them.
    for (const auto& [validator, arguments] : NamedTagValidators(fieldDefinition))
        AddValidator(validator, arguments);
}

void Tag::AddValidator(TagValidator validator, const SoupHandle& arguments)
{
    // Duplicates are kept, so a validator bound twice runs twice.
    validators_.emplace_back(validator, arguments);
}

bool Tag::RunValidators()
{
    bool passed = true;
    // Does not stop at the first failure, so every validator adds its own findings. The result is
    // the AND of all of them.
    for (const auto& [validator, arguments] : validators_) {
        if (!validator(*this, arguments))
            passed = false;
    }
    return passed;
}

float Tag::ReadNumber(std::string_view piece)
{
    return float(Zel::ReadCNumber(piece));
}

std::vector<float> Tag::ParseFloatList(std::string_view text)
{
    std::vector<float> values;
    // Example: "1, 2" splits at ',' and at ' ' into "1", "" and "2", which gives {1, 0, 2}. An
    // empty text is one empty piece, which gives {0}.
    ForEachPiece(text, [&values](std::string_view piece) { values.push_back(ReadNumber(piece)); });
    return values;
}

}  // namespace DODLib
