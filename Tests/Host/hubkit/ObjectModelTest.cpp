/*
 * Exercises the reference-counted object model and the small utilities beside it: ids, strings,
 * contract errors, the debug database and thread primitives. Greeter implements two interfaces, so
 * that the object tests can move between them by name and watch the live object count while
 * references come and go. Those tests compare with a count taken at their start, not with zero.
 * The registry and the debug database are shared by the process, so tests that write to them
 * remove their entries again.
 */
#include <gtest/gtest.h>

#include <hubkit.h>

#include <thread>

namespace {

using hubkit::classref::ClassWatcher;
using hubkit::classref::InterfaceRef;

// Both interfaces inherit Unknown virtually, so a class implementing the two has a single Unknown
// part, and converting to it is not ambiguous.
class IGreeter : public virtual hubkit::classref::Unknown {
public:
    // This is the name looked up when a query is given only the interface type, and the one an
    // empty reference reports in its exception.
    static constexpr std::string_view kInterfaceName = "Test::IGreeter";
    virtual int Greet() const = 0;
};

class ICounter : public virtual hubkit::classref::Unknown {
public:
    static constexpr std::string_view kInterfaceName = "Test::ICounter";
    virtual int Count() = 0;
};

class Greeter final : public IGreeter, public ICounter {
public:
    explicit Greeter(int value) : value(value) {}
    hubkit::utility::ImmutableString GetUnknownTypeName() const override { return hubkit::classref::TypeNameOf<Greeter>(); }
    void* QueryInterface(std::string_view name) override
    {
        // The class name answers with the IGreeter address, the same as the IGreeter entry;
        // ICounter has an address of its own. Code that casts the result must use the interface
        // listed here and not Greeter.
        return hubkit::classref::QueryAmong(name, {{"Test::Greeter", static_cast<IGreeter*>(this)},
                                                   {"Test::IGreeter", static_cast<IGreeter*>(this)},
                                                   {"Test::ICounter", static_cast<ICounter*>(this)}});
    }
    int Greet() const override { return value; }
    int Count() override { return ++count; }

private:
    int value;
    int count = 0;
};

TEST(ObjectModel, CreatedObjectsAreRegisteredUntilTheLastReferenceGoes)
{
    const std::size_t before = ClassWatcher::LiveObjectCount();
    InterfaceRef<IGreeter> greeter = hubkit::classref::CreateObjectRef<IGreeter, Greeter>(7);
    ASSERT_TRUE(greeter);
    EXPECT_EQ(greeter->Greet(), 7);
    EXPECT_EQ(ClassWatcher::LiveObjectCount(), before + 1);

    // The second reference shares ownership with the first: the live count stays at one more than
    // before, and the object outlives the reset of `greeter`.
    InterfaceRef<ICounter> counter = hubkit::classref::QueryInterfaceRef<ICounter>(greeter);
    ASSERT_TRUE(counter);
    greeter.Reset();
    EXPECT_EQ(ClassWatcher::LiveObjectCount(), before + 1) << "the counter reference still owns the object";
    EXPECT_EQ(counter->Count(), 1);
    counter.Reset();
    EXPECT_EQ(ClassWatcher::LiveObjectCount(), before);
}

TEST(ObjectModel, QueryAnswersOnlyTheNamesTheClassOffersAtTheRightAddress)
{
    InterfaceRef<IGreeter> greeter = hubkit::classref::CreateObjectRef<IGreeter, Greeter>(3);
    hubkit::classref::UnknownBase* base = greeter.Get();
    EXPECT_EQ(base->QueryInterface("Test::IGreeter"), static_cast<void*>(greeter.Get()));
    EXPECT_EQ(base->QueryInterface("Test::Greeter"), static_cast<void*>(greeter.Get()));
    // The expected address is reached by going down to Greeter and up to ICounter, which applies
    // the offset between the two bases. Casting the IGreeter pointer directly would not compile,
    // as the interfaces are unrelated.
    EXPECT_EQ(base->QueryInterface("Test::ICounter"), static_cast<void*>(static_cast<ICounter*>(
                                                          static_cast<Greeter*>(greeter.Get()))));
    EXPECT_EQ(base->QueryInterface("Test::Other"), nullptr);
    // Asking for a name the object lacks gives an empty reference and no exception, unlike a query
    // on an empty reference, which throws.
    EXPECT_FALSE((hubkit::classref::QueryInterfaceRef<IGreeter>(greeter, "Test::Missing")));
    EXPECT_EQ(base->GetUnknownTypeName().View(), "(anonymous namespace)::Greeter");
}

TEST(ObjectModel, EmptyReferenceRaisesNullPointerExceptionNamingTheType)
{
    InterfaceRef<IGreeter> empty;
    try {
        empty->Greet();
        // Without this line the test would pass if the call through the empty reference simply
        // returned.
        FAIL() << "no exception";
    } catch (const hubkit::NullPointerException& e) {
        EXPECT_EQ(e.TypeName(), "Test::IGreeter");
    }
    EXPECT_THROW(hubkit::classref::QueryInterfaceRef<ICounter>(empty), hubkit::NullPointerException);
    // A pointer without an owner is empty too.
    EXPECT_FALSE(InterfaceRef<IGreeter>(nullptr, std::shared_ptr<hubkit::classref::UnknownBase>()));
}

TEST(ObjectModel, SelfReferenceSharesOwnership)
{
    const std::size_t before = ClassWatcher::LiveObjectCount();
    InterfaceRef<IGreeter> greeter = hubkit::classref::CreateObjectRef<IGreeter, Greeter>(1);
    // The new reference is made from a plain object reference, yet it joins the existing
    // ownership. After `greeter` is reset it alone keeps the object alive, and the count falls
    // only when it goes too.
    InterfaceRef<hubkit::classref::UnknownBase> self = hubkit::classref::SelfRef(*greeter.Get());
    greeter.Reset();
    EXPECT_EQ(ClassWatcher::LiveObjectCount(), before + 1);
    self.Reset();
    EXPECT_EQ(ClassWatcher::LiveObjectCount(), before);
}

TEST(ObjectModel, ClassRegistryCreatesRegisteredClassesOnly)
{
    const hubkit::utility::Guid id("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    hubkit::classref::RegisterClass(id, [] { return hubkit::classref::CreateObjectRef<IGreeter, Greeter>(5); });
    InterfaceRef<IGreeter> made =
        hubkit::classref::QueryInterfaceRef<IGreeter>(hubkit::classref::CreateClassInstanceRef(id));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Greet(), 5);
    // The registry outlives the test, so the entry is taken out again; from then on the id gives
    // an empty reference.
    hubkit::classref::UnregisterClass(id);
    EXPECT_FALSE(hubkit::classref::CreateClassInstanceRef(id));
}

TEST(Guid, ParsesItsTextAndRefusesMalformedText)
{
    // Lower-case digits are accepted, while the text form is upper case.
    const hubkit::utility::Guid id("e051defb-e6db-4085-b934-2673a966733c");
    EXPECT_EQ(id.ToString(), "E051DEFB-E6DB-4085-B934-2673A966733C");
    EXPECT_FALSE(id.IsNull());
    // Besides the empty text: one digit short, a plus sign where a hyphen belongs, and a letter
    // that is no hex digit. Each gives a null id instead of an exception.
    for (const char* bad : {"", "E051DEFB-E6DB-4085-B934-2673A966733", "E051DEFB+E6DB-4085-B934-2673A966733C",
                            "G051DEFB-E6DB-4085-B934-2673A966733C"})
        EXPECT_TRUE(hubkit::utility::Guid(bad).IsNull()) << bad;
}

TEST(Strings, AsciiToUTF16AndBack)
{
    const hubkit::string::UTF16String text = hubkit::string::AsciiToUTF16("Dynamic Fade");
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(text[0], u'D');
    EXPECT_EQ(hubkit::utility::ImmutableString::Create(std::u16string_view(text.data(), text.size())).View(),
              "Dynamic Fade");
    // Two UTF-16 units become five UTF-8 bytes: U+00E9 takes two and U+4E2D three. Plain ASCII
    // text would not show a conversion that merely narrows each unit.
    EXPECT_EQ(hubkit::utility::ImmutableString::Create(std::u16string_view(u"\u00e9\u4e2d")).View(), "\xc3\xa9\xe4\xb8\xad");
}

TEST(ContractErrors, ThrowErrorRaisesTheMessageText)
{
    try {
        // The message carries a key before the equals sign; what() holds only the text after it.
        hubkit::error::ThrowError(0, "$$$/hubkit/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!",
                                  105u, 25, true, {}, {}, {}, {});
    } catch (const hubkit::ContractViolationError& e) {
        EXPECT_STREQ(e.what(), "An input contract violation has occurred!");
    }
}

TEST(DebugDatabase, EntriesAreReadOnlyWhenPresent)
{
    auto& db = hubkit::debug::DebugDatabase::Instance();
    // Removing an entry that may not exist has to be harmless. It gives the test a known start in
    // a database shared by the process.
    db.RemoveEntry("Test.Key");
    EXPECT_FALSE(db.HasEntry("Test.Key"));
    db.SetEntry("Test.Key", "0.5");
    // Setting a key again replaces its value, so 0.25 is read back and not 0.5.
    db.SetEntry("Test.Key", "0.25");
    EXPECT_TRUE(db.HasEntry("Test.Key"));
    EXPECT_EQ(db.GetEntry("Test.Key"), "0.25");
    db.RemoveEntry("Test.Key");
    EXPECT_FALSE(db.HasEntry("Test.Key"));
}

TEST(Threads, GateWaitsUntilOpenedOrDeadline)
{
    hubkit::threads::Gate gate(false);
    EXPECT_FALSE(gate.PassThroughUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
    std::thread opener([&] { gate.Open(); });
    // The opener may run before or after this wait begins. Either works, because an opened gate
    // stays open until Close. The 30 s are only a limit for a failing run.
    EXPECT_TRUE(gate.PassThroughUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    // Joined before Close, so that the other thread's Open is over and cannot fall together with
    // it.
    opener.join();
    gate.Close();
    EXPECT_FALSE(gate.PassThroughUntil(std::chrono::steady_clock::now()));
}

TEST(Threads, RecursiveMutexIsReentrantAndTimesOutForOthers)
{
    hubkit::threads::RecursiveMutex mutex("test mutex");
    mutex.Lock(nullptr, 1000);
    // The second lock by the same thread returns at once; a plain mutex would block here.
    mutex.Lock(nullptr, 1000);
    bool timedOut = false;
    std::thread other([&] {
        try {
            // The mutex is held by the test thread throughout, so this waits its 20 ms and throws.
            // The flag needs no lock, since it is read only after the join.
            mutex.Lock("other", 20);
            mutex.Unlock();
        } catch (const hubkit::threads::LockTimeout&) {
            timedOut = true;
        }
    });
    other.join();
    EXPECT_TRUE(timedOut);
    // Two locks need two unlocks. The thread started next can lock only if both levels are gone; a
    // timeout there would escape the thread and end the program.
    mutex.Unlock();
    mutex.Unlock();
    std::thread after([&] {
        mutex.Lock(nullptr, 1000);
        mutex.Unlock();
    });
    after.join();
}

} // namespace
