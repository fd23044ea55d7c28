// hubkit: the host runtime. Object model, allocator, configuration database, contract
// assertions, strings, gate and recursive mutex.
//
// Object model in brief: every object derives (through its interfaces) from
// classref::UnknownBase, answers an interface query by qualified type name, lives in one
// shared allocation on the host allocator and is registered with ClassWatcher before use.
// Callers hold objects through classref::InterfaceRef<T>, which raises the null-pointer
// exception (with T's type name) when it is used empty.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// Marks a slot of a host interface's operation table that the module never calls, so that the
// operations it does call keep the host's slot numbers.
#define HUBKIT_RESERVED_SLOT(n) \
    virtual void ReservedSlot##n() {}

namespace hubkit {

// ---------------------------------------------------------------------------------------------
// Allocator
namespace allocator {

// Process-wide allocator behind every container of the module. Thread-safe.
class MemoryRecycler {
public:
    // Returns storage of at least `size` bytes (aligned for any scalar type); `granted`
    // receives the size actually reserved, which is what Recycle must be given back.
    static void* Allocate(std::size_t size, std::size_t& granted);
    static void Recycle(void* pointer, std::size_t size);
    // Bytes currently handed out; for memory figures and leak checks.
    static std::size_t BytesInUse();
};

template <class T>
class STLAllocator {
public:
    using value_type = T;
    STLAllocator() noexcept = default;
    template <class U>
    STLAllocator(const STLAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        std::size_t granted = 0;
        return static_cast<T*>(MemoryRecycler::Allocate(n * sizeof(T), granted));
    }
    void deallocate(T* p, std::size_t n) noexcept { MemoryRecycler::Recycle(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const STLAllocator<U>&) const noexcept { return true; }
};

template <class T>
using Vector = std::vector<T, STLAllocator<T>>;

} // namespace allocator

// ---------------------------------------------------------------------------------------------
// Strings
namespace string {

using UTF16String = std::basic_string<char16_t, std::char_traits<char16_t>, allocator::STLAllocator<char16_t>>;
using UTF8String = std::basic_string<char, std::char_traits<char>, allocator::STLAllocator<char>>;

UTF16String AsciiToUTF16(std::string_view ascii);
UTF8String UTF16ToUTF8(std::u16string_view text);

} // namespace string

// Stream for composing assertion messages.
using oUTF8StringStream = std::ostringstream;

namespace utility {

// Shared, immutable text; compares by content. Stored as UTF-8.
class ImmutableString {
public:
    ImmutableString() = default;
    static ImmutableString Create(std::string_view utf8);
    static ImmutableString Create(std::u16string_view utf16);

    std::string_view View() const noexcept;
    bool IsEmpty() const noexcept { return View().empty(); }
    bool operator==(const ImmutableString& other) const noexcept { return View() == other.View(); }

private:
    std::shared_ptr<const std::string> text;
};

// 128-bit class identifier, parsed from its 36-character text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
// A default-constructed Guid is all zeros.
class Guid {
public:
    Guid() = default;
    // Text that is not a well-formed identifier yields the all-zero Guid.
    explicit Guid(std::string_view text);

    std::string ToString() const;
    bool IsNull() const noexcept;
    bool operator==(const Guid& other) const noexcept { return bytes == other.bytes; }
    bool operator<(const Guid& other) const noexcept { return bytes < other.bytes; }

private:
    std::array<std::uint8_t, 16> bytes{};
};

namespace detail {
// Root of every object: the shared-from-this base, reached through virtual inheritance.
class SharedAsVirtualBase : public std::enable_shared_from_this<SharedAsVirtualBase> {
public:
    virtual ~SharedAsVirtualBase() = default;
};
} // namespace detail

} // namespace utility

// ---------------------------------------------------------------------------------------------
// Errors
class NullPointerException : public std::runtime_error {
public:
    explicit NullPointerException(const std::string& typeName);
    const std::string& TypeName() const noexcept { return typeName; }

private:
    std::string typeName;
};

class ContractViolationError : public std::runtime_error {
public:
    explicit ContractViolationError(const std::string& message) : std::runtime_error(message) {}
};

namespace config {
// Raises NullPointerException naming the type; never returns.
[[noreturn]] void DoThrowNullPtrException(const char* typeName);
} // namespace config

namespace debug {

// Qualified name of an interface or class: its kInterfaceName when it declares one, else the
// demangled type name.
std::string DemangledName(const std::type_info& type);

template <class T>
const char* GetTypeName()
{
    if constexpr (requires { T::kInterfaceName; }) {
        return T::kInterfaceName.data();
    } else {
        static const std::string name = DemangledName(typeid(T));
        return name.c_str();
    }
}

// Records a failed precondition; true asks the caller to break into the debugger.
bool DoSimpleAssert(const char* file, int line, const char* function, const char* expression, const char* message);
bool IsDebuggerAttached();
void BreakIntoDebugger();

// Host configuration database: UTF-8 keys and values. Thread-safe. The host fills it (the tool
// from its --set options); a module reads a key only after HasEntry.
class DebugDatabase {
public:
    static DebugDatabase& Instance();

    bool HasEntry(std::string_view key) const;
    // The entry's text; empty when the key is missing.
    std::string GetEntry(std::string_view key) const;
    void SetEntry(std::string_view key, std::string_view value);
    void RemoveEntry(std::string_view key);
    void Clear();

private:
    DebugDatabase() = default;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> entries;
};

} // namespace debug

namespace error {

// An argument for the placeholders of an error message; empty when default-constructed.
struct ReplacementValue {
    std::string text;
};

// Raises ContractViolationError carrying `message` (the part after '=' of a "$$$/key=text"
// message). `level`, `code`, `category` and `fatal` describe the error to the host.
[[noreturn]] void ThrowError(int level, const char* message, unsigned code, int category, bool fatal,
                             const ReplacementValue& a, const ReplacementValue& b, const ReplacementValue& c,
                             const ReplacementValue& d);

} // namespace error

// ---------------------------------------------------------------------------------------------
// Object model
namespace classref {

class UnknownBase;
template <class T>
class InterfaceRef;

class UnknownBase : public virtual utility::detail::SharedAsVirtualBase {
public:
    ~UnknownBase() override;

    // Slot 0: the class's type name, built once from its type information.
    virtual utility::ImmutableString GetUnknownTypeName() const = 0;
    // Slot 1: the object's address as the interface named `qualifiedName`, or null.
    virtual void* QueryInterface(std::string_view qualifiedName) = 0;

    // A shared owner of this object; empty when the object is not owned by a shared pointer.
    std::shared_ptr<UnknownBase> GetSharedFromThis();

private:
    friend class ClassWatcher;
    std::atomic<bool> watched{false};
    // The registry's list of live objects runs through the objects themselves, so that
    // registering and unregistering cost the same however many objects are alive.
    UnknownBase* previousWatched = nullptr;
    UnknownBase* nextWatched = nullptr;
    utility::ImmutableString watchedName;
};

class Unknown : public virtual UnknownBase {};

// Shared reference to one interface of an object: the interface pointer and a shared owner.
// Empty when either is null; using an empty reference raises NullPointerException naming T.
template <class T>
class InterfaceRef {
public:
    InterfaceRef() = default;
    InterfaceRef(std::nullptr_t) {}
    InterfaceRef(T* pointer, std::shared_ptr<UnknownBase> owner)
        : pointer(pointer), owner(pointer ? std::move(owner) : nullptr)
    {
        if (!this->owner) this->pointer = nullptr;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    InterfaceRef(const InterfaceRef<U>& other) : pointer(other.Get()), owner(other.Owner())
    {
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    InterfaceRef(InterfaceRef<U>&& other) noexcept : pointer(other.Get()), owner(std::move(other).ReleaseOwner())
    {
    }

    T* operator->() const
    {
        if (!pointer) config::DoThrowNullPtrException(debug::GetTypeName<T>());
        return pointer;
    }
    T& operator*() const { return *operator->(); }

    T* Get() const noexcept { return pointer; }
    const std::shared_ptr<UnknownBase>& Owner() const noexcept { return owner; }
    std::shared_ptr<UnknownBase> ReleaseOwner() && noexcept
    {
        pointer = nullptr;
        return std::move(owner);
    }
    bool IsEmpty() const noexcept { return pointer == nullptr; }
    explicit operator bool() const noexcept { return pointer != nullptr; }
    void Reset() noexcept
    {
        pointer = nullptr;
        owner.reset();
    }

    template <class U>
    bool operator==(const InterfaceRef<U>& other) const noexcept
    {
        return owner == other.Owner();
    }

private:
    T* pointer = nullptr;
    std::shared_ptr<UnknownBase> owner;
};

// Queries the object behind `from` for the interface T (by T::kInterfaceName, or `name` when
// given). Empty when the object does not offer it. An empty `from` raises NullPointerException
// naming U, as any use of an empty reference does.
template <class T, class U>
InterfaceRef<T> QueryInterfaceRef(const InterfaceRef<U>& from, std::string_view name = T::kInterfaceName)
{
    UnknownBase* object = from.operator->();
    return InterfaceRef<T>(static_cast<T*>(object->QueryInterface(name)), from.Owner());
}

// Registry of live objects. Every object is added before first use; it leaves the registry
// when it is destroyed, so LiveObjectCount shows whether anything leaked.
class ClassWatcher {
public:
    static void AddObject(UnknownBase& object);
    static std::size_t LiveObjectCount();
    // Type names of the registered objects still alive, for test diagnostics.
    static std::vector<std::string> LiveObjectNames();

private:
    friend class UnknownBase;
    static void RemoveObject(UnknownBase& object) noexcept;
};

// Creates an object of `Class` as one shared allocation on the host allocator, registers it
// and returns the reference obtained by the interface query for `Interface`.
template <class Interface, class Class, class... Args>
InterfaceRef<Interface> CreateObjectRef(Args&&... args)
{
    std::shared_ptr<Class> object =
        std::allocate_shared<Class>(allocator::STLAllocator<Class>(), std::forward<Args>(args)...);
    UnknownBase& base = *object;
    ClassWatcher::AddObject(base);
    std::shared_ptr<UnknownBase> owner(object, &base);
    return InterfaceRef<Interface>(static_cast<Interface*>(base.QueryInterface(Interface::kInterfaceName)),
                                   std::move(owner));
}

// Reference to the object itself, for the self-reference operation every class carries.
InterfaceRef<UnknownBase> SelfRef(UnknownBase& object);

// Class registry behind CreateClassInstanceRef: the host registers a factory per class id.
using ClassFactory = std::function<InterfaceRef<UnknownBase>()>;
void RegisterClass(const utility::Guid& classId, ClassFactory factory);
void UnregisterClass(const utility::Guid& classId);
// A new instance of the registered class; empty when the id is unknown.
InterfaceRef<UnknownBase> CreateClassInstanceRef(const utility::Guid& classId);

// Answers an interface query for a class with the qualified names it answers to.
// Usage inside QueryInterface: return QueryAmong(name, {{"Ns::Class", static_cast<I*>(this)}, ...});
struct QueryEntry {
    std::string_view name;
    void* address;
};
inline void* QueryAmong(std::string_view name, std::initializer_list<QueryEntry> entries)
{
    for (const QueryEntry& entry : entries)
        if (entry.name == name) return entry.address;
    return nullptr;
}

// GetUnknownTypeName for a class, built once from its type information.
template <class Class>
utility::ImmutableString TypeNameOf()
{
    static const utility::ImmutableString name = utility::ImmutableString::Create(debug::DemangledName(typeid(Class)));
    return name;
}

} // namespace classref

// ---------------------------------------------------------------------------------------------
// Threads
namespace threads {

// A gate that threads pass through while it is open and wait at while it is closed.
class Gate {
public:
    explicit Gate(bool open);
    void Open();
    void Close();
    // Waits until the gate is open or the deadline passes; true when it passed open.
    bool PassThroughUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen;
};

class LockTimeout : public std::runtime_error {
public:
    explicit LockTimeout(const std::string& what) : std::runtime_error(what) {}
};

// Recursive mutex with named, timed locking. A lock that is not granted within the time-out
// raises LockTimeout: no caller ever proceeds unlocked.
class RecursiveMutex {
public:
    explicit RecursiveMutex(const char* name = nullptr);
    void Lock(const char* name, std::uint32_t timeoutMilliseconds);
    void Unlock();

private:
    std::string name;
    std::recursive_timed_mutex mutex;
};

} // namespace threads

} // namespace hubkit
