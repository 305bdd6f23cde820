// The filter tree's wire form: type codes, creating an element of a code, the equality of leaf elements.
#include "assetdb/kad_filter_element.h"

#include "foundation/streams/t_stream.h"

bool KADFilterElement::Equals(const KADFilterElement& other) const
{
    return GetKeyName() == other.GetKeyName() && GetValueText() == other.GetValueText();
}

void WriteFilterElement(TStream& stream, const KADFilterElement* element)
{
    if (element == nullptr) {
        stream.WriteInt32(0);
        return;
    }
    stream.WriteInt32(element->GetTypeCode());
    element->Write(stream);
}

KADFilterElement* CreateFilterElement(int32_t typeCode)
{
    switch (typeCode) {
    case FilterTypeAssetID:
        return new KADFilterElementAssetID();
    case FilterTypeBool:
        return new KADFilterElementBool();
    case FilterTypeGroup:
        return new KADFilterElementGroup();
    case FilterTypeInt:
        return new KADFilterElementInt();
    case FilterTypeString:
        return new KADFilterElementString();
    case FilterTypeTimestamp:
        return new KADFilterElementTimestamp();
    default:
        return nullptr;
    }
}

namespace {

// Elements of the tree being read on this thread (the daemon reads trees on
// several threads at once), and how deep in it the reading is.
thread_local int ElementsRead = 0;
thread_local int ReadNesting = 0;

struct ReadScope {
    ReadScope()
    {
        if (ReadNesting++ == 0)
            ElementsRead = 0;
    }
    ~ReadScope() { --ReadNesting; }
};

}  // namespace

KADFilterElement* ReadFilterElement(TStream& stream)
{
    ReadScope scope;
    if (++ElementsRead > KADFilterElementGroup::MaximumElements)
        return nullptr;
    std::unique_ptr<KADFilterElement> element(CreateFilterElement(stream.ReadInt32(0)));
    if (!element || !element->Read(stream))
        return nullptr;
    return element.release();
}
