// Zel::ConfigData lookups and the ConfigParser that reads the entry grammar.
#include "zel/config_data.h"

#include <cstdlib>

#include "zel/ascii.h"

namespace Zel {

// A null key or value is stored as empty. Entries are appended, so duplicates keep their order and
// Find returns the earliest.
void ConfigData::Add(const char* key, const char* value)
{
    entries_.push_back(Entry{key ? key : "", value ? value : "", {}});
}

// Scans the root entries in order; children are not searched.
const ConfigData::Entry* ConfigData::Find(const char* key) const
{
    for (const Entry& entry : entries_) {
        if (AsciiEqualIgnoreCase(entry.key, key))
            return &entry;
    }
    return nullptr;
}

const char* ConfigData::Get(const char* key, const char* defaultValue) const
{
    const Entry* entry = Find(key);
    // The pointer is into the entry's own string and stays valid only while entries_ is left
    // unchanged.
    return entry ? entry->value.c_str() : defaultValue;
}

namespace {

struct Token {
    enum Kind { Word, Open, Close, Separator, End } kind = End;
    std::string text;
    // The line on which the token starts, used in error texts.
    int line = 1;
};

// Keeps a reference to the text, which must outlive the lexer, and cuts it into words, braces,
// separators and End.
class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    // False on an unterminated quote.
    bool Next(Token& token)
    {
        // A comment stops before its line end, so the '\n' after it still yields a Separator. "//"
        // is a comment only at the start of a token: "a//b" is one word.
        for (;;) {
            while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r'))
                ++pos_;
            if (pos_ + 1 < text_.size() && text_[pos_] == '/' && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
                continue;
            }
            break;
        }
        token.line = line_;
        token.text.clear();
        if (pos_ >= text_.size()) {
            token.kind = Token::End;
            return true;
        }
        char c = text_[pos_];
        // Both ';' and a line end separate entries, but only '\n' advances the line count.
        if (c == '\n' || c == ';') {
            line_ += c == '\n' ? 1 : 0;
            ++pos_;
            token.kind = Token::Separator;
            return true;
        }
        if (c == '{' || c == '}') {
            ++pos_;
            token.kind = c == '{' ? Token::Open : Token::Close;
            return true;
        }
        token.kind = Token::Word;
        // A quoted text runs to the next quote with no escapes and may span lines; the line ends
        // inside it still count. "" gives an empty word.
        if (c == '"') {
            size_t close = text_.find('"', pos_ + 1);
            if (close == std::string::npos)
                return false;
            token.text = text_.substr(pos_ + 1, close - pos_ - 1);
            for (char q : token.text)
                line_ += q == '\n' ? 1 : 0;
            pos_ = close + 1;
            return true;
        }
        // A '"' inside a bare word is an ordinary character, so a"b is one word.
        while (pos_ < text_.size()) {
            c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}' || c == ';')
                break;
            token.text += c;
            ++pos_;
        }
        return true;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Children nest far less deep than this in any description; a file that
// nests deeper is refused before its reading exhausts the stack.
constexpr int MaxNesting = 256;

// Reads entries until the matching '}' (nested) or the end (root).
bool ParseEntries(Lexer& lexer, std::vector<ConfigData::Entry>& out, int depth, std::string& error)
{
    // At depth 0, End means success and '}' is an error; inside braces the reverse holds.
    const bool nested = depth > 0;
    Token token;
    for (;;) {
        if (!lexer.Next(token)) {
            error = "unterminated quote";
            return false;
        }
        if (token.kind == Token::Separator)
            continue;
        if (token.kind == Token::End) {
            if (nested)
                error = "missing '}' at the end";
            return !nested;
        }
        if (token.kind == Token::Close) {
            if (!nested)
                error = "unexpected '}' on line " + std::to_string(token.line);
            return nested;
        }
        if (token.kind == Token::Open) {
            error = "'{' without an entry on line " + std::to_string(token.line);
            return false;
        }
        // The lexer never skips line ends, so the value must share the key's line: a line end or
        // ';' between them is a Separator and fails below.
        ConfigData::Entry entry;
        entry.key = token.text;
        Token value;
        if (!lexer.Next(value)) {
            error = "unterminated quote";
            return false;
        }
        if (value.kind != Token::Word) {
            error = "entry '" + entry.key + "' without a value on line " + std::to_string(token.line);
            return false;
        }
        entry.value = value.text;
        Token after;
        if (!lexer.Next(after)) {
            error = "unterminated quote";
            return false;
        }
        // After the value, '{' opens children, '}' closes the enclosing block, End ends the file
        // and a Separator just ends the entry, so "a b { c d }" is entry a with child c.
        if (after.kind == Token::Open) {
            // Root entries sit at depth 0, so children reached at depth 256 cannot open a further
            // level.
            if (depth >= MaxNesting) {
                error = "children nested more than " + std::to_string(MaxNesting) + " deep on line " +
                        std::to_string(after.line);
                return false;
            }
            // On success the matching '}' has been consumed, and the entry is appended below.
            if (!ParseEntries(lexer, entry.children, depth + 1, error))
                return false;
        } else if (after.kind == Token::Close) {
            out.push_back(std::move(entry));
            if (!nested)
                error = "unexpected '}' on line " + std::to_string(after.line);
            return nested;
        } else if (after.kind == Token::End) {
            out.push_back(std::move(entry));
            if (nested)
                error = "missing '}' at the end";
            return !nested;
        } else if (after.kind == Token::Word) {
            error = "more than one value for '" + entry.key + "' on line " + std::to_string(after.line);
            return false;
        }
        out.push_back(std::move(entry));
    }
}

}  // namespace

bool ConfigParser::Parse(const std::string& text, ConfigData& out, std::string& error)
{
    // The output is cleared first, but a failed parse may leave in it the entries read before the
    // fault.
    out.Clear();
    version_ = 0;
    error.clear();
    Lexer lexer(text);
    if (!ParseEntries(lexer, out.MutableEntries(), 0, error))
        return false;
    // Find ignores case and looks only at root entries; a value that is not a number gives version
    // 0.
    if (const ConfigData::Entry* version = out.Find("version"))
        version_ = std::strtod(version->value.c_str(), nullptr);
    return true;
}

}  // namespace Zel
