// The ConstructorsBase natives: new Soup and KUIDList objects for scripts (NewImage is the Image class's).
#include "script/vm/gs_machine.h"
#include "script/vm/native_function.h"
#include "scripthost/gso_kuid_list.h"
#include "scripthost/gso_soup.h"
#include "scripthost/native_class_bodies.h"
#include "scripthost/native_objects.h"

namespace {

bool NewSoup(GSRuntime::GSContext* context, GSRuntime::GSStack& stack)
{
    PushMadeObject(stack, GSOSoup::MakeWritable(context), GSOSoup::ScriptClass());
    return true;
}

bool NewKUIDList(GSRuntime::GSContext* context, GSRuntime::GSStack& stack)
{
    PushMadeObject(stack, GSOKUIDList::MakeWritable(context), GSOKUIDList::ScriptClass());
    return true;
}

}  // namespace

// NewImage is bound with the Image natives (gso_image_natives.cpp), which own
// the image objects it makes.
void RegisterConstructorsNatives()
{
    GSMachine* machine = GSMachine::Get();
    machine->RegisterNative(
        new GSRuntime::GSCNativeFunction("ConstructorsBase", "$Soup@ConstructorsBase::NewSoup()", NewSoup));
    machine->RegisterNative(
        new GSRuntime::GSCNativeFunction("ConstructorsBase", "$KUIDList@ConstructorsBase::NewKUIDList()", NewKUIDList));
}
