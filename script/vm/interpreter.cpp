// GSThread::Run: the bytecode interpreter. Threaded dispatch (each handler
// jumps to the next one through a table of label addresses) unless the build
// asks for the portable switch loop (KORVEL_VM_SWITCH_DISPATCH), which runs
// the very same handler bodies.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "script/vm/gs_array.h"
#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_function.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_router.h"
#include "script/vm/gs_string.h"
#include "script/vm/gs_thread.h"
#include "script/vm/native_function.h"
#include "script/vm/runtime_state.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

namespace {

// Executed code bytes a run (with every run nested in it) may use.
constexpr uint64_t kBudget = 0x1000000;

// Shared by a run and every run nested in it: the budget is the outermost
// run's, whatever the nesting.
int32_t g_nestingDepth = 0;
// Bytes charged so far by the outermost run and every run nested in it; it goes back to 0 only
// when a run starts at depth 0.
uint64_t g_executedBytes = 0;

// The registers that the error exit reports from.
struct RunPosition {
    const GSFunction* function = nullptr;
    const GSLibrary* library = nullptr;
    const uint8_t* codeBase = nullptr;
    const uint8_t* position = nullptr;
    // Where the bytes not yet charged begin; position minus this is what the next charge adds.
    const uint8_t* sliceStart = nullptr;
};

// The slice is charged only when the position is at or past its start. Either way the start then
// moves up to the position, so no byte is counted twice. No budget check happens here: an exit
// never times out.
void ChargeSlice(RunPosition* run)
{
    if (run->position != nullptr && run->sliceStart != nullptr && run->position >= run->sliceStart)
        g_executedBytes += static_cast<uint64_t>(run->position - run->sliceStart);
    run->sliceStart = run->position;
}

// Charges what the run executed since its last control transfer and leaves one nesting level, just
// as the error exit does.
int32_t NormalExit(RunPosition* run, int32_t code)
{
    ChargeSlice(run);
    --g_nestingDepth;
    return code;
}

// The line comes from the code offset of the failing position, or stays -1 when no function or
// position is known. The file is the library's name, or empty without a library.
int32_t ErrorExit(GSThread* thread, RunPosition* run, int32_t code)
{
    ChargeSlice(run);
    --g_nestingDepth;
    int32_t line = -1;
    const char* file = "";
    if (run->function != nullptr && run->position != nullptr && run->codeBase != nullptr)
        line = run->function->LineOf(static_cast<uint32_t>(run->position - run->codeBase));
    if (run->library != nullptr)
        file = run->library->Name().c_str();
    // Grown to any length: a library's file name has none.
    const std::string report =
        std::string("Thread Exception: ") + ResultName(code) + ", line " + std::to_string(line) + ", file " + file;
    GSLog("%s", report.c_str());
    if (GSExceptionCallback callback = ExceptionCallback()) {
        // The thread's own game object when it has one, else the game object found through the
        // stack.
        GSGameObject* gameObject = thread->Owner() != nullptr ? thread->Owner() : GameObjectOfStack(thread->Stack());
        callback(report.c_str(), &thread->Stack(), gameObject, false);
    }
    thread->SetState(kThreadStopped);
    GSLog("Stack Dump...");
    // The dump comes before Unwind, because Unwind removes the frames the dump walks through.
    thread->Stack().Dump();
    thread->Stack().Unwind();
    return code;
}

inline int32_t ReadI32(const uint8_t* at)
{
    // Operands sit in the byte code with no alignment. memcpy reads them in host byte order
    // without a misaligned access.
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline uint16_t ReadU16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline int16_t ReadI16(const uint8_t* at)
{
    int16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Integer arithmetic wraps: it is done on the unsigned bits.
inline Slot IntSlot(uint32_t bits)
{
    // Results are built from the unsigned word, so overflow wraps: 0x7FFFFFFF + 1 gives
    // 0x80000000, the smallest int.
    return Slot::FromWord(bits);
}

inline int32_t CompareSign(int32_t a, int32_t b)
{
    // Returns -1, 0 or 1. A compare never subtracts, so no overflow can flip its sign.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Truncation toward zero; NaN and values outside the int range give the
// smallest int instead of undefined behaviour.
inline int32_t FloatToInt(float value)
{
    // The test is written negated so that NaN, which fails every comparison, lands here. For
    // example, 3e9f gives INT_MIN. -2147483648.0f is in range and converts exactly, while
    // 2147483648.0f is not.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline bool FloatIsPositiveZero(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Only +0.0 has all bits clear; -0.0 has its sign bit set and so gives false.
    return bits == 0;
}

GSArray* ArrayOf(const Slot& slot)
{
    // Returns null for a null handle, or for an instance whose owner is missing or is not an array
    // (a string, an object).
    const Slot* handle = slot.AsHandle();
    if (handle == nullptr)
        return nullptr;
    GSObjectReference* owner = GSScriptInstance::FromHandle(handle)->owner;
    return owner != nullptr && owner->GetKind() == GSObjectReference::KindArray ? static_cast<GSArray*>(owner)
                                                                                : nullptr;
}

GSString* StringOf(const Slot& slot)
{
    return GSString::FromHandle(slot.AsHandle());
}

inline void Release(const Slot& slot)
{
    GSScriptInstance::Release(slot.AsHandle());
}

inline void AddReference(const Slot& slot)
{
    GSScriptInstance::AddReference(slot.AsHandle());
}

// Says why a run ends for memory, before its exception line.
void ReportMemoryRefused()
{
    // Logs the heap's live bytes against its budget, so the exception line that follows has a
    // cause.
    const GSHeap& heap = GSHeap::Context();
    GSLog("Script memory budget exceeded: %lld of %lld bytes in use", static_cast<long long>(heap.LiveBytes()),
          static_cast<long long>(heap.Budget()));
}

// The result of an instruction whose allocation failed: a memory error when
// the budget refused it (reported here), else the instruction's own code.
int32_t RefusedOr(int32_t code)
{
    // TakeRefusal also clears the refusal, so one refused allocation turns only one failure into a
    // memory error.
    if (!GSHeap::Context().TakeRefusal())
        return code;
    ReportMemoryRefused();
    return ER_Exception;
}

// Allocating helpers never throw: a script that asks for more than the
// budget (or the system) grants ends its run, never the process.

// A new string of `text` into `value`; false when it cannot be had.
bool NewString(std::string_view text, Slot* value)
{
    // A spare string the context keeps for this text is taken first. If taking it fails, the
    // result is false with no refusal noted, so RefusedOr yields the instruction's own code.
    GSContext* context = CurrentContext();
    if (context != nullptr && context->HasSpareStringFor(text)) {
        GSString* kept = context->TakeSpareString(text);
        if (kept == nullptr)
            return false;
        *value = Slot::FromPointer(kept->GetScriptInstance());
        return true;
    }
    try {
        // Make refuses before allocating when the object and its text together exceed the budget;
        // the refusal is noted for RefusedOr.
        GSString* string = GSString::Make(context, text);
        *value = Slot::FromPointer(string->GetScriptInstance());
        return true;
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return false;
    }
}

GSArray* NewArray(uint8_t elementType)
{
    try {
        // Element type 0 makes a value array and 1 a reference array, as the array instructions
        // choose it.
        return new GSArray(CurrentContext(), elementType);
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return nullptr;
    }
}

GSObject* NewObject(const GSClass* cls)
{
    try {
        // Game-object classes get a GSGameObject; every other class gets a plain GSObject.
        return IsGameObjectClass(cls) ? new GSGameObject : new GSObject;
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return nullptr;
    }
}

// A new thread of the game object (its stack is script memory); null when
// it cannot be had.
GSThread* StartThread(GSGameObject* gameObject)
{
    try {
        return gameObject->StartThread();
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return nullptr;
    }
}

// A native's own allocations may be refused too: that ends the run like an
// allocation of an instruction. 1 done, 0 the native failed, -1 no memory.
int CallNative(GSNativeFunction* native, GSObject* object, GSStack& stack)
{
    try {
        // The native's result is mapped to 1 or 0, while a bad_alloc escaping from it becomes -1
        // with the refusal noted.
        return native->Call(object, stack) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return -1;
    }
}

// The operands from sp[-consumed] up give way to `result` in the lowest
// one's slot, whose reference is released afterwards (a result may come
// from the instance it held). The new top.
inline Slot* Collapse(Slot* sp, int consumed, Slot result)
{
    // Example: with consumed 2 and sp at slot 12, the result goes to slot 10, what slot 10 held is
    // released, and slot 10 is the new top. Only that lowest slot is released; the others are
    // dropped as they are.
    const Slot old = sp[-consumed];
    sp[-consumed] = result;
    GSScriptInstance::Release(old.AsHandle());
    return sp - consumed;
}

// Handlers keep no object with a destructor in scope: a computed goto
// leaves the scope without running it. These do the work out of line.

// Byte i becomes the low 8 bits of c; past the end spaces fill up to it.
// False when the longer text cannot be had.
bool SetChar(GSString* string, int32_t i, uint32_t c)
{
    const size_t length = size_t(string->Length());
    // Only growth is checked against the budget. Example: "abc" with i 5 needs 3 more bytes and
    // becomes "abc  " followed by the new byte.
    if (size_t(i) >= length && !GSHeap::Context().Fits(size_t(i) + 1 - length))
        return false;
    try {
        std::string text(string->Text().View());
        if (size_t(i) >= text.size())
            text.resize(size_t(i) + 1, ' ');
        text[size_t(i)] = static_cast<char>(c & 0xFF);
        string->Text().Set(text);
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return false;
    }
    // Recharge counts the new length once the text has been set, taking back the old charge.
    string->Recharge();
    return true;
}

bool Concat(const GSString* a, const GSString* b, Slot* value)
{
    // The combined length is checked before any copy. NewString checks again with the size of the
    // string object added.
    const size_t length = size_t(a->Length()) + size_t(b->Length());
    if (!GSHeap::Context().Fits(length))
        return false;
    try {
        std::string text;
        text.reserve(length);
        text += a->Text().View();
        text += b->Text().View();
        return NewString(text, value);
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return false;
    }
}

// Substring and splice copy their texts: the new text must fit first.
bool SliceString(const GSString* string, int32_t first, int32_t last, GSString* slice, bool* fits)
{
    *fits = GSHeap::Context().Fits(size_t(string->Length()));
    if (!*fits)
        return false;
    try {
        return string->Substring(first, last, slice);
    } catch (const std::bad_alloc&) {
        *fits = false;
        GSHeap::Context().NoteRefusal();
        return false;
    }
}

bool SpliceString(GSString* string, int32_t first, int32_t last, const GSString* inserted, bool* fits)
{
    *fits = GSHeap::Context().Fits(size_t(string->Length()) + size_t(inserted != nullptr ? inserted->Length() : 0));
    if (!*fits)
        return false;
    try {
        return string->Splice(first, last, inserted);
    } catch (const std::bad_alloc&) {
        *fits = false;
        GSHeap::Context().NoteRefusal();
        return false;
    }
}

// The method-table entry m of a receiver's member block.
inline const GSMethodEntry& MethodOf(const Slot* receiver, uint32_t m)
{
    // Slot 1 of a member block points into a method table (LayOut stores such pointers from
    // Methods()), and m indexes it.
    return receiver[1].AsPointer<const GSMethodEntry>()[m];
}

// The defining class's member block inside the receiver's instance.
inline Slot* DefiningBlock(const Slot* receiver, const GSMethodEntry& entry)
{
    // The entry's blockOffset selects, within the whole instance, the block of the class that
    // defines the method, which becomes the callee's receiver.
    return GSScriptInstance::FromHandle(receiver)->Members() + entry.blockOffset;
}

}  // namespace

// Runs the thread's innermost frame until it returns from its outermost one, blocks, or fails, and
// returns an ER_ result code.
int32_t GSThread::Run(float dt)
{
    if (State() == kThreadBlocked) {
        // A timer of exactly 0 waits for a message only.
        if (SleepTimer() == 0.0f)
            return ER_Blocked;
        // Example: a timer of 0.5 with dt 0.2 leaves 0.3 and stays blocked. Two steps later it
        // reaches -0.1, is set to 0, and the thread runs.
        SetSleepTimer(SleepTimer() - dt);
        if (SleepTimer() > 0.0f)
            return ER_Blocked;
        SetSleepTimer(0.0f);
    }
    // The depth goes up before any exit path, because every exit, the missing-frame error
    // included, takes it down again.
    if (g_nestingDepth++ == 0) {
        g_executedBytes = 0;
        // A refusal that no run reported (a host's own allocation) is not
        // this run's.
        GSHeap::Context().TakeRefusal();
    }
    // A thread that runs again drops the wait entries it left behind on its last wait.
    WithdrawWaitBlocks();
    GSRunScope scope(this, Stack().GetContext());
    SetState(kThreadRunnable);
    RunPosition run;
    GSStack& stack = Stack();
    GSStackFrame* frame = stack.CurrentFrame();
    // The run position is still empty here, so the report has line -1 and no file.
    if (frame == nullptr)
        return ErrorExit(this, &run, ER_NoStackFrame);

    // The hot registers; the stack object is brought up to date only at
    // calls, returns, yields and failures.
    GSFunction* function = frame->Function();
    GSLibrary* library = function->library;
    const uint8_t* codeBase = function->code;
    // Execution resumes at the offset saved when the thread last blocked, or 0 for a frame just
    // pushed.
    const uint8_t* ip = codeBase != nullptr ? codeBase + ResumeOffset() : nullptr;
    const uint8_t* sliceStart = ip;
    // sp points at the top slot. Between syncs, the stack object's own top is out of date.
    Slot* sp = stack.Top();
    Slot* locals = frame->Locals();
    int32_t result = ER_Done;
    uint8_t op = 0;

// Write sp back into the stack object before anything that uses it (frames, natives, waits,
// exits); LOAD_TOP reads the top back afterwards.
#define SYNC_TOP() stack.SetTopIndex(stack.IndexOf(sp))
#define LOAD_TOP() (sp = stack.Top())
// Every failure goes through error_exit, which charges the slice, reports the error and unwinds
// the whole stack.
#define FAIL(code)                                                                                                     \
    do {                                                                                                               \
        result = (code);                                                                                               \
        goto error_exit;                                                                                               \
    } while (0)
// Every control transfer charges the bytes from the slice start up to the
// byte behind its opcode; the check happens only here.
#define CHARGE()                                                                                                       \
    do {                                                                                                               \
        g_executedBytes += static_cast<uint64_t>(ip - sliceStart);                                                     \
        sliceStart = ip;                                                                                               \
        if (g_executedBytes > kBudget)                                                                                 \
            FAIL(ER_Timeout);                                                                                          \
    } while (0)
// The frame just pushed for `callee` becomes the running one: its receiver
// slot holds the defining class's block, and execution starts at its code.
#define ENTER(callee, block)                                                                                           \
    do {                                                                                                               \
        function = (callee);                                                                                           \
        library = function->library;                                                                                   \
        LOAD_TOP();                                                                                                    \
        locals = stack.CurrentFrame()->Locals();                                                                       \
        locals[0] = Slot::FromPointer(block);                                                                          \
        SetCurrentContext(stack.GetContext());                                                                         \
        codeBase = function->code;                                                                                     \
        ip = codeBase;                                                                                                 \
        sliceStart = ip;                                                                                               \
        if (ip == nullptr)                                                                                             \
            FAIL(ER_IllegalInstruction);                                                                               \
    } while (0)
// Example: a backward jump that closes a 20-byte loop charges about 20 bytes per pass, so an
// endless loop ends with ER_Timeout once the total passes kBudget.
#define JUMP_TO(offset)                                                                                                \
    do {                                                                                                               \
        CHARGE();                                                                                                      \
        ip = codeBase + (offset);                                                                                      \
        sliceStart = ip;                                                                                               \
    } while (0)

#ifdef KORVEL_VM_SWITCH_DISPATCH
// In the switch build, each handler is a case and each NEXT goes back to the single switch.
#define OPCODE(name) case name:
#define NEXT() goto dispatch
// Skips the operand bytes, then goes back to read the next opcode.
#define NEXT_AFTER(bytes)                                                                                              \
    do {                                                                                                               \
        ip += (bytes);                                                                                                 \
        goto dispatch;                                                                                                 \
    } while (0)
#else
    // The label table is built on the first call of any thread and kept for the process. An entry
    // left by opcodes.def stays on illegal_instruction.
    static void* table[256];
    static bool filled = false;
    if (!filled) {
        for (void*& entry : table)
            entry = &&illegal_instruction;
// Each opcode's number gets the address of its handler label L_name.
#define X(number, name, layout, depth) table[number] = &&L_##name;
#include "script/common/opcodes.def"
#undef X
        filled = true;
    }
#define OPCODE(name) L_##name:
// The opcode byte is read and ip moves past it before the jump, so each handler finds its operands
// at ip.
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        op = *ip++;                                                                                                    \
        goto* table[op];                                                                                               \
    } while (0)
#define NEXT_AFTER(bytes)                                                                                              \
    do {                                                                                                               \
        ip += (bytes);                                                                                                 \
        op = *ip++;                                                                                                    \
        goto* table[op];                                                                                               \
    } while (0)
#endif

    // A frame whose receiver slot is null fails before executing any code.
    if (locals[0].IsZero())
        FAIL(ER_NullReference);
    if (ip == nullptr)
        FAIL(ER_IllegalInstruction);

#ifdef KORVEL_VM_SWITCH_DISPATCH
dispatch:
    // The opcode byte is read here, with ip moving past it, as in the threaded build's NEXT.
    op = *ip++;
    switch (op) {
#else
    NEXT();
#endif

        // Integer arithmetic and logic, on the unsigned bits.
        OPCODE(OP_AddInt)
        {
            // Binary operators take sp[-1] op sp[0], put the result in sp[-1] and drop the top.
            sp[-1] = IntSlot(sp[-1].AsWord() + sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_SubInt)
        {
            sp[-1] = IntSlot(sp[-1].AsWord() - sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_MulInt)
        {
            sp[-1] = IntSlot(sp[-1].AsWord() * sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_DivInt)
        {
            const int32_t b = sp[0].AsInt();
            const int32_t a = sp[-1].AsInt();
            if (b == 0)
                FAIL(ER_DivideByZero);
            // INT_MIN / -1 does not fit: it wraps to INT_MIN.
            sp[-1] = Slot::FromInt(b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b);
            --sp;
            NEXT();
        }
        OPCODE(OP_ModInt)
        {
            const int32_t b = sp[0].AsInt();
            const int32_t a = sp[-1].AsInt();
            if (b == 0)
                FAIL(ER_DivideByZero);
            // A divisor of -1 gives 0 without computing a % b, since INT_MIN % -1 would overflow.
            sp[-1] = Slot::FromInt(b == -1 ? 0 : a % b);
            --sp;
            NEXT();
        }
        OPCODE(OP_NegInt)
        {
            // Negation wraps too: -INT_MIN gives INT_MIN.
            sp[0] = IntSlot(0u - sp[0].AsWord());
            NEXT();
        }
        OPCODE(OP_IncInt)
        {
            sp[0] = IntSlot(sp[0].AsWord() + 1u);
            NEXT();
        }
        OPCODE(OP_DecInt)
        {
            sp[0] = IntSlot(sp[0].AsWord() - 1u);
            NEXT();
        }
        OPCODE(OP_IntToFloat)
        {
            sp[0] = Slot::FromFloat(static_cast<float>(sp[0].AsInt()));
            NEXT();
        }
        OPCODE(OP_CmpInt)
        {
            // Signed: the wrapped difference would call 2147483647 > -1 false.
            sp[-1] = Slot::FromInt(CompareSign(sp[-1].AsInt(), sp[0].AsInt()));
            --sp;
            NEXT();
        }
        OPCODE(OP_PushFalse)
        {
            *++sp = Slot::FromInt(0);
            NEXT();
        }
        OPCODE(OP_PushTrue)
        {
            *++sp = Slot::FromInt(1);
            NEXT();
        }
        OPCODE(OP_Not)
        {
            sp[0] = Slot::FromInt(sp[0].AsInt() == 0 ? 1 : 0);
            NEXT();
        }
        OPCODE(OP_AndInt)
        {
            sp[-1] = IntSlot(sp[-1].AsWord() & sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_OrInt)
        {
            sp[-1] = IntSlot(sp[-1].AsWord() | sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_XorInt)
        {
            sp[-1] = IntSlot(sp[-1].AsWord() ^ sp[0].AsWord());
            --sp;
            NEXT();
        }
        OPCODE(OP_ComplementInt)
        {
            sp[0] = IntSlot(~sp[0].AsWord());
            NEXT();
        }
        OPCODE(OP_ShlInt)
        {
            // The shift count uses only its low 5 bits: a count of 33 shifts by 1.
            sp[-1] = IntSlot(sp[-1].AsWord() << (sp[0].AsWord() & 31u));
            --sp;
            NEXT();
        }
        OPCODE(OP_ShrInt)
        {
            // The shift is logical, on the unsigned word: -8 >> 1 gives 0x7FFFFFFC, not -4.
            sp[-1] = IntSlot(sp[-1].AsWord() >> (sp[0].AsWord() & 31u));
            --sp;
            NEXT();
        }
        OPCODE(OP_ToBool)
        {
            sp[0] = Slot::FromInt(sp[0].AsInt() != 0 ? 1 : 0);
            NEXT();
        }

        // Float arithmetic in single precision.
        OPCODE(OP_AddFloat)
        {
            sp[-1] = Slot::FromFloat(sp[-1].AsFloat() + sp[0].AsFloat());
            --sp;
            NEXT();
        }
        OPCODE(OP_SubFloat)
        {
            sp[-1] = Slot::FromFloat(sp[-1].AsFloat() - sp[0].AsFloat());
            --sp;
            NEXT();
        }
        OPCODE(OP_MulFloat)
        {
            sp[-1] = Slot::FromFloat(sp[-1].AsFloat() * sp[0].AsFloat());
            --sp;
            NEXT();
        }
        OPCODE(OP_DivFloat)
        {
            // Only +0.0 refuses; -0.0 divides to an infinity.
            if (FloatIsPositiveZero(sp[0].AsFloat()))
                FAIL(ER_DivideByZero);
            sp[-1] = Slot::FromFloat(sp[-1].AsFloat() / sp[0].AsFloat());
            --sp;
            NEXT();
        }
        OPCODE(OP_ModFloat)
        {
            if (FloatIsPositiveZero(sp[0].AsFloat()))
                FAIL(ER_DivideByZero);
            // fmod keeps the sign of the dividend: -7 mod 3 gives -1.
            sp[-1] = Slot::FromFloat(std::fmod(sp[-1].AsFloat(), sp[0].AsFloat()));
            --sp;
            NEXT();
        }
        OPCODE(OP_NegFloat)
        {
            // Subtracting from -0.0 keeps signed zeros right: +0.0 gives -0.0 and -0.0 gives +0.0.
            sp[0] = Slot::FromFloat(-0.0f - sp[0].AsFloat());
            NEXT();
        }
        OPCODE(OP_IncFloat)
        {
            sp[0] = Slot::FromFloat(sp[0].AsFloat() + 1.0f);
            NEXT();
        }
        OPCODE(OP_DecFloat)
        {
            sp[0] = Slot::FromFloat(sp[0].AsFloat() - 1.0f);
            NEXT();
        }
        OPCODE(OP_FloatToInt)
        {
            sp[0] = Slot::FromInt(FloatToInt(sp[0].AsFloat()));
            NEXT();
        }
        OPCODE(OP_CmpFloat)
        {
            // The sign of the difference decides the result. A NaN difference is neither above nor
            // below 0, so a compare with NaN gives 0 (equal).
            const float d = sp[-1].AsFloat() - sp[0].AsFloat();
            sp[-1] = Slot::FromInt(d > 0.0f ? 1 : (d < 0.0f ? -1 : 0));
            --sp;
            NEXT();
        }
        OPCODE(OP_NotFloat)
        {
            // The test is on the bits: -0.0 is nonzero there and counts as true, so it gives 0.
            sp[0] = Slot::FromInt(sp[0].AsWord() == 0 ? 1 : 0);
            NEXT();
        }

        // Constants, locals and stack shuffling.
        OPCODE(OP_PushInt)
        {
            *++sp = Slot::FromInt(ReadI32(ip));
            NEXT_AFTER(4);
        }
        OPCODE(OP_LoadLocal)
        {
            *++sp = locals[ReadU16(ip)];
            NEXT_AFTER(2);
        }
        OPCODE(OP_LoadLocalRef)
        {
            *++sp = locals[ReadU16(ip)];
            AddReference(*sp);
            NEXT_AFTER(2);
        }
        OPCODE(OP_StoreLocal)
        {
            // Value locals hold no reference, so nothing is released.
            locals[ReadU16(ip)] = *sp--;
            NEXT_AFTER(2);
        }
        OPCODE(OP_StoreLocalKeep)
        {
            locals[ReadU16(ip)] = *sp;
            NEXT_AFTER(2);
        }
        OPCODE(OP_StoreLocalRef)
        {
            Slot& local = locals[ReadU16(ip)];
            const Slot old = local;
            // The stack's reference moves into the local. The old value is released only after the
            // store, once the local no longer holds it.
            local = *sp--;
            Release(old);
            NEXT_AFTER(2);
        }
        OPCODE(OP_StoreLocalRefKeep)
        {
            Slot& local = locals[ReadU16(ip)];
            const Slot old = local;
            // The count is added before the old value is released. If the local already held this
            // same instance with one count, releasing first would free it.
            AddReference(*sp);
            local = *sp;
            Release(old);
            NEXT_AFTER(2);
        }
        OPCODE(OP_Pop)
        {
            --sp;
            NEXT();
        }
        OPCODE(OP_PopRef)
        {
            // Drops the top and releases its reference.
            Release(*sp--);
            NEXT();
        }
        OPCODE(OP_Dup)
        {
            sp[1] = sp[0];
            ++sp;
            NEXT();
        }
        OPCODE(OP_DupRef)
        {
            sp[1] = sp[0];
            ++sp;
            AddReference(*sp);
            NEXT();
        }
        OPCODE(OP_Dup2Ref)
        {
            // Copies the top two slots but counts only the lower one; the upper copy is taken as a
            // plain value.
            sp[1] = sp[-1];
            sp[2] = sp[0];
            sp += 2;
            AddReference(sp[-1]);
            NEXT();
        }
        OPCODE(OP_Swap)
        {
            const Slot top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = top;
            NEXT();
        }

        // Jumps and tests.
        OPCODE(OP_Jump)
        {
            // Offsets are absolute from the start of the function's code.
            JUMP_TO(ReadI32(ip));
            NEXT();
        }
        OPCODE(OP_JumpIfZero)
        {
            if ((sp--)->AsInt() == 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfNotZero)
        {
            if ((sp--)->AsInt() != 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfZeroKeep)
        {
            // The Keep variants test the top without popping it.
            if (sp->AsInt() == 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfNotZeroKeep)
        {
            if (sp->AsInt() != 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfLess)
        {
            // These jumps test a comparison result against 0, as left by the compare instructions.
            if ((sp--)->AsInt() < 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfLessEqual)
        {
            if ((sp--)->AsInt() <= 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfGreater)
        {
            if ((sp--)->AsInt() > 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_JumpIfGreaterEqual)
        {
            if ((sp--)->AsInt() >= 0)
                JUMP_TO(ReadI32(ip));
            else
                ip += 4;
            NEXT();
        }
        OPCODE(OP_Less)
        {
            // Converts a comparison result on the top into 1 or 0.
            sp[0] = Slot::FromInt(sp[0].AsInt() < 0 ? 1 : 0);
            NEXT();
        }
        OPCODE(OP_LessEqual)
        {
            sp[0] = Slot::FromInt(sp[0].AsInt() <= 0 ? 1 : 0);
            NEXT();
        }
        OPCODE(OP_Greater)
        {
            sp[0] = Slot::FromInt(sp[0].AsInt() > 0 ? 1 : 0);
            NEXT();
        }
        OPCODE(OP_GreaterEqual)
        {
            sp[0] = Slot::FromInt(sp[0].AsInt() >= 0 ? 1 : 0);
            NEXT();
        }
        OPCODE(OP_Switch)
        {
            // Layout: a u16 count n, then n keys in ascending order (the binary search needs
            // that), then n + 1 targets, the last being the default.
            const int32_t n = ReadU16(ip);
            const uint8_t* cases = ip + 2;
            const uint8_t* targets = cases + 4 * size_t(n);
            const int32_t value = (sp--)->AsInt();
            int32_t target = ReadI32(targets + 4 * size_t(n));
            int32_t lo = 0;
            int32_t hi = n - 1;
            while (lo <= hi) {
                const int32_t mid = (lo + hi) >> 1;
                const int32_t key = ReadI32(cases + 4 * size_t(mid));
                if (key == value) {
                    target = ReadI32(targets + 4 * size_t(mid));
                    break;
                }
                if (value < key)
                    hi = mid - 1;
                else
                    lo = mid + 1;
            }
            JUMP_TO(target);
            NEXT();
        }

        // Arrays: a null array fails before anything else happens.
        OPCODE(OP_NewArray)
        OPCODE(OP_NewRefArray)
        {
            GSArray* array = NewArray(op == OP_NewArray ? 0 : 1);
            // The new array is made first and only then sized from the top. A failed sizing
            // releases it, so nothing is left behind.
            if (array == nullptr)
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            Slot handle = Slot::FromPointer(array->GetScriptInstance());
            // A size the array refuses and a budget refusal both fail; RefusedOr tells them apart.
            if (!array->EnsureSize(sp[0].AsInt())) {
                Release(handle);
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            }
            sp[0] = handle;
            NEXT();
        }
        OPCODE(OP_ArraySize)
        {
            const GSArray* array = ArrayOf(sp[0]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            // The count replaces the array's handle, and the array reference is released.
            sp = Collapse(sp, 0, Slot::FromInt(array->Count()));
            NEXT();
        }
        OPCODE(OP_ArrayCopy)
        {
            const GSArray* array = ArrayOf(sp[0]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            GSArray* copy = NewArray(array->ElementType());
            if (copy == nullptr)
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            const Slot handle = Slot::FromPointer(copy->GetScriptInstance());
            // The range 0 to -1 copies the whole array.
            if (!copy->CopyRange(array, 0, -1)) {
                Release(handle);
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            }
            sp = Collapse(sp, 0, handle);
            NEXT();
        }
        OPCODE(OP_ArrayGet)
        {
            const GSArray* array = ArrayOf(sp[-1]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            Slot value;
            if (!array->GetElement(sp[0].AsInt(), &value))
                FAIL(ER_ArrayOutOfBounds);
            // Stack: array, index. The element replaces the array's slot, and the array is
            // released.
            sp = Collapse(sp, 1, value);
            NEXT();
        }
        OPCODE(OP_ArrayGetRef)
        {
            const GSArray* array = ArrayOf(sp[-1]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            Slot* handle = nullptr;
            if (!array->GetObjectElement(sp[0].AsInt(), &handle, true))
                FAIL(ER_ArrayOutOfBounds);
            sp = Collapse(sp, 1, Slot::FromPointer(handle));
            NEXT();
        }
        OPCODE(OP_ArraySet)
        OPCODE(OP_ArraySetKeep)
        {
            GSArray* array = ArrayOf(sp[-2]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            const Slot value = sp[0];
            // Stack: array, index, value. Example with sp at 12: the value moves to slot 10, the
            // array is released, and the non-keep form leaves slot 9 as top.
            if (!array->SetElement(sp[-1].AsInt(), value))
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            const bool keep = op == OP_ArraySetKeep;
            sp = Collapse(sp, 2, value) - (keep ? 0 : 1);
            NEXT();
        }
        OPCODE(OP_ArraySetRef)
        OPCODE(OP_ArraySetRefKeep)
        {
            GSArray* array = ArrayOf(sp[-2]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            const Slot value = sp[0];
            const bool keep = op == OP_ArraySetRefKeep;
            if (!array->SetObjectElement(sp[-1].AsInt(), value.AsHandle(), keep, nullptr))
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            // The value's count went to the array or was kept by SetObjectElement as `keep` asked,
            // so the slot copy is not released here.
            sp = Collapse(sp, 2, value) - (keep ? 0 : 1);
            NEXT();
        }
        OPCODE(OP_RefArraySlice)
        OPCODE(OP_ArraySlice)
        {
            const GSArray* array = ArrayOf(sp[-2]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            GSArray* slice = NewArray(array->ElementType());
            if (slice == nullptr)
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            const Slot handle = Slot::FromPointer(slice->GetScriptInstance());
            // The two indices on the stack, top first, are passed through unchanged to CopyRange.
            if (!slice->CopyRange(array, sp[0].AsInt(), sp[-1].AsInt())) {
                Release(handle);
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            }
            sp = Collapse(sp, 2, handle);
            NEXT();
        }
        OPCODE(OP_RefArrayReplace)
        OPCODE(OP_RefArrayReplaceKeep)
        OPCODE(OP_ArrayReplace)
        OPCODE(OP_ArrayReplaceKeep)
        {
            GSArray* array = ArrayOf(sp[-3]);
            if (array == nullptr)
                FAIL(ER_NullArrayReference);
            const Slot inserted = sp[0];
            // Stack: array, two indices, the inserted array. A null or non-array insert is passed
            // as null.
            if (!array->Splice(sp[-1].AsInt(), sp[-2].AsInt(), ArrayOf(inserted)))
                FAIL(RefusedOr(ER_ArrayOutOfBounds));
            const bool keep = op == OP_ArrayReplaceKeep || op == OP_RefArrayReplaceKeep;
            // The inserted array moves into the target's slot, and the target is released. The
            // non-keep form pops it and releases it as well.
            sp = Collapse(sp, 3, inserted) - (keep ? 0 : 1);
            if (!keep)
                Release(inserted);
            NEXT();
        }

        // Strings.
        OPCODE(OP_NewString)
        {
            Slot value;
            // Pushes a new empty string.
            if (!NewString(std::string_view(), &value))
                FAIL(RefusedOr(ER_Exception));
            *++sp = value;
            NEXT();
        }
        OPCODE(OP_PushString)
        {
            Slot value;
            // The operand indexes the library's string pool.
            if (!NewString(library->String(ReadU16(ip)), &value))
                FAIL(RefusedOr(ER_Exception));
            *++sp = value;
            NEXT_AFTER(2);
        }
        OPCODE(OP_IntToString)
        {
            char text[16];
            // 16 bytes hold the longest int, "-2147483648", with its NUL. The new string replaces
            // the int in the same slot.
            std::snprintf(text, sizeof text, "%d", sp[0].AsInt());
            if (!NewString(text, &sp[0]))
                FAIL(RefusedOr(ER_Exception));
            NEXT();
        }
        OPCODE(OP_BoolToString)
        {
            if (!NewString(sp[0].AsInt() != 0 ? "true" : "false", &sp[0]))
                FAIL(RefusedOr(ER_Exception));
            NEXT();
        }
        OPCODE(OP_FloatToString)
        {
            char text[64];
            // %f of the largest float prints 39 digits and ".000000", 46 characters, so 64 bytes
            // always suffice.
            std::snprintf(text, sizeof text, "%f", static_cast<double>(sp[0].AsFloat()));
            if (!NewString(text, &sp[0]))
                FAIL(RefusedOr(ER_Exception));
            NEXT();
        }
        OPCODE(OP_StringCopy)
        {
            // A null top stays null. Otherwise the copy replaces the handle and the original is
            // released.
            const GSString* string = StringOf(sp[0]);
            Slot copy;
            if (string != nullptr) {
                if (!NewString(string->Text().View(), &copy))
                    FAIL(RefusedOr(ER_Exception));
                sp = Collapse(sp, 0, copy);
            }
            NEXT();
        }
        OPCODE(OP_StringLength)
        {
            const GSString* string = StringOf(sp[0]);
            if (string == nullptr)
                FAIL(ER_NullStringReference);
            sp = Collapse(sp, 0, Slot::FromInt(string->Length()));
            NEXT();
        }
        OPCODE(OP_StringGetChar)
        {
            const GSString* string = StringOf(sp[-1]);
            if (string == nullptr)
                FAIL(ER_NullStringReference);
            const int32_t i = sp[0].AsInt();
            if (i < 0 || i >= string->Length())
                FAIL(ER_StringOutOfBounds);
            // The byte is read as signed: 0xE9 gives -23.
            sp = Collapse(sp, 1, Slot::FromInt(static_cast<int8_t>(string->Text().View()[size_t(i)])));
            NEXT();
        }
        OPCODE(OP_StringSetChar)
        OPCODE(OP_StringSetCharKeep)
        {
            GSString* string = StringOf(sp[-2]);
            if (string == nullptr)
                FAIL(ER_NullStringReference);
            const int32_t i = sp[-1].AsInt();
            // Only a negative index fails here. An index past the end pads the text with spaces,
            // as SetChar does.
            if (i < 0)
                FAIL(ER_StringOutOfBounds);
            if (!SetChar(string, i, sp[0].AsWord()))
                FAIL(RefusedOr(ER_Exception));
            const bool keep = op == OP_StringSetCharKeep;
            // Stack: string, index, char. The char moves to the string's slot, the string is
            // released, and the non-keep form pops it.
            sp = Collapse(sp, 2, sp[0]) - (keep ? 0 : 1);
            NEXT();
        }
        OPCODE(OP_StringSlice)
        {
            const GSString* string = StringOf(sp[-2]);
            if (string == nullptr)
                FAIL(ER_NullStringReference);
            Slot handle;
            // The slice is made as an empty string first, then filled. On failure it is released,
            // and `fits` tells an index error from a memory error.
            if (!NewString(std::string_view(), &handle))
                FAIL(RefusedOr(ER_Exception));
            bool fits = true;
            if (!SliceString(string, sp[0].AsInt(), sp[-1].AsInt(), StringOf(handle), &fits)) {
                Release(handle);
                FAIL(fits ? ER_ArrayOutOfBounds : RefusedOr(ER_Exception));
            }
            sp = Collapse(sp, 2, handle);
            NEXT();
        }
        OPCODE(OP_StringReplace)
        OPCODE(OP_StringReplaceKeep)
        {
            GSString* string = StringOf(sp[-3]);
            if (string == nullptr)
                FAIL(ER_NullStringReference);
            const Slot inserted = sp[0];
            bool fits = true;
            // Stack: string, two indices, inserted string. The string is changed in place; the
            // indices go over top first.
            if (!SpliceString(string, sp[-1].AsInt(), sp[-2].AsInt(), StringOf(inserted), &fits))
                FAIL(fits ? ER_ArrayOutOfBounds : RefusedOr(ER_Exception));
            const bool keep = op == OP_StringReplaceKeep;
            sp = Collapse(sp, 3, inserted) - (keep ? 0 : 1);
            if (!keep)
                Release(inserted);
            NEXT();
        }
        OPCODE(OP_StringCompare)
        {
            const GSString* a = StringOf(sp[-1]);
            const GSString* b = StringOf(sp[0]);
            // A null string compares as the empty one.
            const char* textA = a != nullptr ? a->Text().c_str() : "";
            const char* textB = b != nullptr ? b->Text().c_str() : "";
            // With a null a, b is compared against "" and the sign is negated, so the result still
            // means a compared to b.
            const int32_t c = a != nullptr ? a->Text().Compare(textB) : -Zel::String(textB).Compare(textA);
            const Slot oldA = sp[-1];
            const Slot oldB = sp[0];
            sp[-1] = Slot::FromInt(c);
            --sp;
            Release(oldA);
            Release(oldB);
            NEXT();
        }
        OPCODE(OP_StringConcat)
        {
            const GSString* a = StringOf(sp[-1]);
            const GSString* b = StringOf(sp[0]);
            // Both present: a new string replaces both operands, which are then released. Both
            // null: a new empty string. Only b null: a stays, and the null top is dropped.
            if (a != nullptr && b != nullptr) {
                const Slot oldA = sp[-1];
                const Slot oldB = sp[0];
                if (!Concat(a, b, &sp[-1]))
                    FAIL(RefusedOr(ER_Exception));
                Release(oldA);
                Release(oldB);
            } else if (a == nullptr && b == nullptr) {
                if (!NewString(std::string_view(), &sp[-1]))
                    FAIL(RefusedOr(ER_Exception));
            } else if (a == nullptr) {
                // The other operand itself: its reference moves.
                sp[-1] = sp[0];
            }
            --sp;
            NEXT();
        }

        // Objects and classes.
        OPCODE(OP_IsInstance)
        {
            const Slot* handle = sp[0].AsHandle();
            if (handle == nullptr)
                FAIL(ER_NullReference);
            const GSClass* cls = library->ClassReference(ReadU16(ip));
            const GSClass* instanceClass = GSScriptInstance::FromHandle(handle)->cls;
            // Strings and arrays have no class: they are no instance of any.
            const bool is = instanceClass != nullptr && (instanceClass == cls || instanceClass->BaseIndexOf(cls) >= 0);
            sp = Collapse(sp, 0, Slot::FromInt(is ? 1 : 0));
            NEXT_AFTER(2);
        }
        OPCODE(OP_NewObject)
        {
            // A zero slot is pushed first so the synced top covers the slot the object will fill,
            // and no half-made value is seen there.
            GSClass* cls = library->ClassReference(ReadU16(ip));
            *++sp = Slot::FromInt(0);
            GSContext* context = CurrentContext();
            GSObject* object = NewObject(cls);
            if (object == nullptr)
                FAIL(RefusedOr(ER_ClassCreateError));
            SYNC_TOP();
            GSThreadState saved;
            // The thread's state is saved across the attach and restored whatever the attach did
            // to it, and the top is reloaded from the stack afterwards.
            SaveState(&saved);
            const bool made = object->AttachScriptInstance(cls, context);
            RestoreState(saved);
            LOAD_TOP();
            if (!made) {
                delete object;
                FAIL(RefusedOr(ER_ClassCreateError));
            }
            if (object->GetKind() == GSObjectReference::KindGameObject && context != nullptr &&
                context->Router() != nullptr) {
                // A new game object joins the current context's router, which gives it a node id.
                context->Router()->AddNode(static_cast<GSGameObject*>(object));
            }
            // The object's own count goes to the slot: the last release
            // deletes it.
            sp[0] = Slot::FromPointer(object->GetScriptInstance());
            NEXT_AFTER(2);
        }
        OPCODE(OP_PushStatic)
        {
            GSClass* cls = library->ClassReference(ReadU16(ip));
            GSContext* context = CurrentContext();
            // The context keeps the static object, so the pushed copy gets a reference of its own.
            GSObject* object = context != nullptr ? context->GetStaticObject(cls) : nullptr;
            if (object == nullptr)
                FAIL(RefusedOr(ER_ClassCreateError));
            *++sp = Slot::FromPointer(object->GetScriptInstance());
            AddReference(*sp);
            NEXT_AFTER(2);
        }
        OPCODE(OP_Cast)
        {
            Slot* handle = sp[0].AsHandle();
            if (handle != nullptr) {
                // A library with no class references cannot resolve the operand, so it fails as a
                // link error.
                if (library->ClassReferenceCount() == 0)
                    FAIL(ER_LinkError);
                const GSClass* cls = library->ClassReference(ReadU16(ip));
                Slot* view = cls != nullptr ? cls->FindInstanceData(GSScriptInstance::FromHandle(handle)) : nullptr;
                // A view replaces the handle and takes over its count. A failed cast releases the
                // instance and leaves null; a null handle stays null.
                sp[0] = Slot::FromPointer(view);
                if (view == nullptr)
                    GSScriptInstance::Release(handle);
            }
            NEXT_AFTER(2);
        }
        OPCODE(OP_RefNotEqual)
        {
            const Slot* a = sp[-1].AsHandle();
            const Slot* b = sp[0].AsHandle();
            int32_t differ = 0;
            // SameInstance compares instances, so two class views of one object are equal. Null
            // equals only null.
            if (a != nullptr && b != nullptr)
                differ = GSScriptInstance::SameInstance(a, b) ? 0 : 1;
            else if (a != nullptr || b != nullptr)
                differ = 1;
            const Slot oldA = sp[-1];
            const Slot oldB = sp[0];
            sp[-1] = Slot::FromInt(differ);
            --sp;
            Release(oldA);
            Release(oldB);
            NEXT();
        }
        OPCODE(OP_IsNull)
        OPCODE(OP_IsNotNull)
        {
            // Pushes 1 when the top matches the test, then releases what the top held.
            const Slot old = sp[0];
            const bool isNull = old.IsZero();
            sp[0] = Slot::FromInt((op == OP_IsNull) == isNull ? 1 : 0);
            Release(old);
            NEXT();
        }

        // Calls.
        OPCODE(OP_Call)
        {
            // The i16 operand is the receiver's offset from the top (0 or below); the u16 operand
            // is the method index.
            const Slot* receiver = sp[ReadI16(ip)].AsHandle();
            if (receiver == nullptr)
                FAIL(ER_NullReference);
            const GSMethodEntry& entry = MethodOf(receiver, ReadU16(ip + 2));
            GSFunction* callee = entry.Function();
            if (callee == nullptr)
                FAIL(ER_IllegalInstruction);
            Slot* block = DefiningBlock(receiver, entry);
            // The caller resumes past the 4 operand bytes. Bytes up to here are charged before the
            // frame replaces the running function.
            const int32_t returnOffset = static_cast<int32_t>(ip + 4 - codeBase);
            CHARGE();
            SYNC_TOP();
            if (!stack.PushFrame(callee, returnOffset))
                FAIL(ER_StackOverflow);
            ENTER(callee, block);
            NEXT();
        }
        OPCODE(OP_CallNative)
        {
            const Slot* receiver = sp[ReadI16(ip)].AsHandle();
            if (receiver == nullptr)
                FAIL(ER_NullReference);
            const GSMethodEntry& entry = MethodOf(receiver, ReadU16(ip + 2));
            GSFunction* callee = entry.Function();
            if (callee == nullptr)
                FAIL(ER_NativeCallError);
            Slot* block = DefiningBlock(receiver, entry);
            SYNC_TOP();
            // A native frame needs no return offset: control comes back to this handler, not
            // through a return.
            if (!stack.PushFrame(callee, 0))
                FAIL(ER_StackOverflow);
            // The receiver slot gets the defining class's block, as ENTER does for script calls.
            stack.CurrentFrame()->Local(0) = Slot::FromPointer(block);
            if (callee->native == nullptr)
                FAIL(ER_NativeCallError);
            SetState(kThreadRunnable);
            // The native may run scripts of its own (nested runs): everything it
            // needs is on the stack, and the top is read back afterwards.
            const int called = CallNative(callee->native, ObjectOfHandle(block), stack);
            if (called <= 0)
                FAIL(called == 0 ? ER_NativeCallError : RefusedOr(ER_NativeCallError));
            // A native that returns a value may leave none, and then it returns 0. Otherwise the
            // frame must be exactly balanced.
            if (!(callee->ReturnsValue() ? stack.ReturnValue(true) : stack.PopFrame()))
                FAIL(ER_StackReturnError);
            LOAD_TOP();
            ip += 4;
            if (State() == kThreadBlocked) {
                // A native that blocked the thread resumes after this instruction.
                SetResumeOffset(static_cast<int32_t>(ip - codeBase));
                result = ER_Blocked;
                goto normal_exit;
            }
            if (State() == kThreadStopped)
                FAIL(ER_Exception);
            NEXT();
        }
        OPCODE(OP_StartThread)
        {
            // The receiver is at sp[o] and the arguments run from sp[o + 1] to the top: 1 - o
            // slots, 3 for o -2.
            const int32_t o = ReadI16(ip);
            Slot* receiver = sp[o].AsHandle();
            if (receiver == nullptr)
                FAIL(ER_NullReference);
            const GSMethodEntry& entry = MethodOf(receiver, ReadU16(ip + 2));
            GSFunction* callee = entry.Function();
            GSObject* owner = ObjectOfHandle(receiver);
            // Receiver and arguments must fit the new, empty stack.
            if (callee == nullptr || owner == nullptr || owner->GetKind() != GSObjectReference::KindGameObject ||
                1 - o > GSStack::kCapacity) {
                FAIL(ER_ThreadError);
            }
            GSGameObject* gameObject = static_cast<GSGameObject*>(owner);
            // Only a game object in a router can start a thread; the new stack is script memory
            // and may be refused.
            GSThread* thread = gameObject->RouterOf() != nullptr ? StartThread(gameObject) : nullptr;
            if (thread == nullptr)
                FAIL(RefusedOr(ER_ThreadError));
            // The counts move with the slots.
            GSStack& target = thread->Stack();
            // The new thread receives the defining block, then the arguments, and its frame starts
            // at offset 0.
            target.Push(Slot::FromPointer(DefiningBlock(receiver, entry)));
            for (int32_t i = o + 1; i <= 0; ++i)
                target.Push(sp[i]);
            target.PushFrame(callee, 0);
            // The receiver and arguments leave this stack without being released, since their
            // counts went to the new thread: 1 - o slots, 3 for o -2.
            sp += o - 1;
            NEXT_AFTER(4);
        }
        OPCODE(OP_CallInherited)
        {
            const Slot* receiver = sp[ReadI16(ip)].AsHandle();
            if (receiver == nullptr)
                FAIL(ER_NullReference);
            // Calls the function the running one overrides. Its block lies overriddenOffset past
            // the receiver's own block in the instance.
            GSFunction* base = function->overridden;
            if (base == nullptr)
                FAIL(ER_NullReference);
            Slot* block = GSScriptInstance::FromHandle(receiver)->Members() + GSScriptInstance::BlockIndex(receiver) +
                          function->overriddenOffset;
            // The caller resumes past the 2 operand bytes.
            const int32_t returnOffset = static_cast<int32_t>(ip + 2 - codeBase);
            SYNC_TOP();
            if (!stack.PushFrame(base, returnOffset))
                FAIL(ER_StackOverflow);
            CHARGE();
            ENTER(base, block);
            NEXT();
        }

        // Members of a reference (released at the end) and own members.
        OPCODE(OP_GetMember)
        {
            const Slot* handle = sp[0].AsHandle();
            if (handle == nullptr)
                FAIL(ER_NullReference);
            // The member is read before Collapse releases the holder.
            sp = Collapse(sp, 0, handle[ReadU16(ip)]);
            NEXT_AFTER(2);
        }
        OPCODE(OP_GetMemberRef)
        {
            const Slot* handle = sp[0].AsHandle();
            if (handle == nullptr)
                FAIL(ER_NullReference);
            const Slot old = sp[0];
            // The member's count is added before the holder is released, so a member held only by
            // that holder survives.
            sp[0] = handle[ReadU16(ip)];
            AddReference(sp[0]);
            Release(old);
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetMember)
        OPCODE(OP_SetMemberKeep)
        {
            Slot* handle = sp[-1].AsHandle();
            if (handle == nullptr)
                FAIL(ER_NullReference);
            // Value members hold no count, so the old member is overwritten without a release.
            handle[ReadU16(ip)] = sp[0];
            const Slot old = sp[-1];
            if (op == OP_SetMemberKeep) {
                sp[-1] = sp[0];
                --sp;
            } else {
                sp -= 2;
            }
            Release(old);
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetMemberRef)
        OPCODE(OP_SetMemberRefKeep)
        {
            Slot* handle = sp[-1].AsHandle();
            if (handle == nullptr)
                FAIL(ER_NullReference);
            const Slot value = sp[0];
            const bool keep = op == OP_SetMemberRefKeep;
            // The keep form adds a count for the copy left on the stack. StoreReference takes the
            // other count, and releases the value and stores null when the reference is not
            // allowed.
            if (keep)
                AddReference(value);
            GSScriptInstance::StoreReference(handle, ReadU16(ip), value.AsHandle());
            const Slot old = sp[-1];
            if (keep) {
                sp[-1] = value;
                --sp;
            } else {
                sp -= 2;
            }
            Release(old);
            NEXT_AFTER(2);
        }
        OPCODE(OP_GetOwnMember)
        {
            *++sp = locals[0].AsHandle()[ReadU16(ip)];
            NEXT_AFTER(2);
        }
        OPCODE(OP_GetOwnMemberRef)
        {
            *++sp = locals[0].AsHandle()[ReadU16(ip)];
            AddReference(*sp);
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetOwnMember)
        {
            locals[0].AsHandle()[ReadU16(ip)] = *sp--;
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetOwnMemberKeep)
        {
            locals[0].AsHandle()[ReadU16(ip)] = *sp;
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetOwnMemberRef)
        {
            // The popped value's count moves into the member; StoreReference releases the old
            // member.
            GSScriptInstance::StoreReference(locals[0].AsHandle(), ReadU16(ip), (sp--)->AsHandle());
            NEXT_AFTER(2);
        }
        OPCODE(OP_SetOwnMemberRefKeep)
        {
            AddReference(*sp);
            GSScriptInstance::StoreReference(locals[0].AsHandle(), ReadU16(ip), sp->AsHandle());
            NEXT_AFTER(2);
        }

        // Returns and waiting.
        OPCODE(OP_Return)
        OPCODE(OP_ReturnValue)
        OPCODE(OP_ReturnRef)
        {
            SYNC_TOP();
            // Return needs a balanced frame; the value returns need exactly one value above it.
            if (!(op == OP_Return ? stack.PopFrame() : stack.ReturnValue(false)))
                FAIL(ER_StackReturnError);
            LOAD_TOP();
            GSStackFrame* caller = stack.CurrentFrame();
            // Returning from the outermost frame ends the thread, and the run reports ER_Done.
            if (caller == nullptr) {
                SetState(kThreadStopped);
                result = ER_Done;
                goto normal_exit;
            }
            CHARGE();
            function = caller->Function();
            library = function->library;
            codeBase = function->code;
            // The caller resumes at the offset its frame recorded when the call was made.
            ip = codeBase + stack.ReturnOffset();
            sliceStart = ip;
            locals = caller->Locals();
            SetCurrentContext(stack.GetContext());
            if (locals[0].IsZero())
                FAIL(ER_NullReference);
            NEXT();
        }
        OPCODE(OP_Wait)
        {
            // Layout: i16 count n, then n pairs of u16 pool indices (major, minor), then n i32
            // targets; ip continues after the targets.
            const int32_t n = ReadI16(ip);
            GSGameObject* owner = Owner();
            if (owner == nullptr || IsStatic() || owner->RouterOf() == nullptr)
                FAIL(ER_ThreadError);
            GSRouter* router = owner->RouterOf();
            const uint8_t* pairs = ip + 2;
            const uint8_t* targets = pairs + 4 * size_t(n > 0 ? n : 0);
            for (int32_t i = 0; i < n; ++i) {
                // Pool texts end with their NUL: no copy is needed to pass them on.
                const uint16_t majorId = router->InternName(library->String(ReadU16(pairs + 4 * size_t(i))).data());
                const uint16_t minorId = router->InternName(library->String(ReadU16(pairs + 4 * size_t(i) + 2)).data());
                // A name past the last message id could never be matched.
                if (majorId == 0 || minorId == 0) {
                    // The entries added earlier in this loop are withdrawn, so a failed wait
                    // leaves none behind.
                    WithdrawWaitBlocks();
                    FAIL(ER_ThreadError);
                }
                AddWaitBlock(majorId, minorId, ReadI32(targets + 4 * size_t(i)));
            }
            ip = targets + 4 * size_t(n > 0 ? n : 0);
            SetState(kThreadBlocked);
            SYNC_TOP();
            // A queued message may resume the thread at once: it pushes the
            // message object.
            FilterQueueOnWait();
            LOAD_TOP();
            result = ER_Blocked;
            goto normal_exit;
        }

#ifdef KORVEL_VM_SWITCH_DISPATCH
    default:
        goto illegal_instruction;
    }
#endif

illegal_instruction:
    // Every opcode without a handler lands here in both builds.
    FAIL(ER_IllegalInstruction);

normal_exit : {
    // Both exits sync the top and hand the registers to the exit function, which charges what
    // remains of the slice.
    SYNC_TOP();
    RunPosition exit{function, library, codeBase, ip, sliceStart};
    return NormalExit(&exit, result);
}

error_exit : {
    SYNC_TOP();
    RunPosition exit{function, library, codeBase, ip, sliceStart};
    return ErrorExit(this, &exit, result);
}

#undef SYNC_TOP
#undef LOAD_TOP
#undef FAIL
#undef CHARGE
#undef JUMP_TO
#undef ENTER
#undef OPCODE
#undef NEXT
#undef NEXT_AFTER
}

}  // namespace GSRuntime
