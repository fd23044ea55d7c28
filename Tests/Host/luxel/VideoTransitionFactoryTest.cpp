/*
 * Checks how the transition factory turns a match name into an effect and an effect into a
 * transition. Each test takes a factory from Factory(), which registers the classes first, and the
 * lookups and creations that should fail must return null.
 */
#include <gtest/gtest.h>

#include "luxel/Luxel.h"

namespace {

using hubkit::classref::InterfaceRef;
using hubkit::classref::QueryInterfaceRef;
using hubkit::utility::ImmutableString;

InterfaceRef<luxel::IVideoTransitionFactory> Factory()
{
    luxel::RegisterClasses();
    return QueryInterfaceRef<luxel::IVideoTransitionFactory>(
        hubkit::classref::CreateClassInstanceRef(luxel::kVideoTransitionFactoryClassID));
}

TEST(VideoTransitionFactory, KnowsTheCrossDissolveByItsMatchName)
{
    const InterfaceRef<luxel::IVideoTransitionFactory> factory = Factory();
    ASSERT_TRUE(factory);
    struct Case {
        std::string_view matchName;
        bool known;
    };
    // The match has to be exact: neither the display name "Cross Dissolve" nor the match name
    // without its last word finds the effect.
    for (const Case& c : {Case{"Vo.Orsk Cross Dissolve New", true}, Case{"Cross Dissolve", false}, Case{"", false},
                          Case{"Vo.Orsk Cross Dissolve", false}})
        EXPECT_EQ(c.known, bool(factory->CreateByMatchName(ImmutableString::Create(c.matchName)))) << c.matchName;
}

TEST(VideoTransitionFactory, MakesCrossDissolveTransitions)
{
    const InterfaceRef<luxel::IVideoTransitionFactory> factory = Factory();
    const ImmutableString matchName = ImmutableString::Create(std::string_view("Vo.Orsk Cross Dissolve New"));
    const InterfaceRef<spindle::ITransition> transition =
        QueryInterfaceRef<spindle::ITransition>(factory->CreateTransition(factory->CreateByMatchName(matchName)));
    // Stops the test here on null, as the calls below go through the pointer.
    ASSERT_TRUE(transition);
    const InterfaceRef<spindle::ITransition> clone = transition->Clone();
    ASSERT_TRUE(clone);
    // The clone must be an object of its own, yet the loop expects the same media type and names
    // from both.
    EXPECT_FALSE(clone == transition);
    for (const InterfaceRef<spindle::ITransition>& t : {transition, clone}) {
        EXPECT_EQ(plinth::kMediaType_Video, t->GetMediaType());
        EXPECT_EQ(matchName, t->GetMatchName());
        EXPECT_EQ("Cross Dissolve", t->GetDisplayName().View());
        EXPECT_EQ(u"Cross Dissolve", std::u16string_view(t->GetDisplayNameText()));
    }
}

TEST(VideoTransitionFactory, MakesNothingFromWhatIsNotItsEffect)
{
    const InterfaceRef<luxel::IVideoTransitionFactory> factory = Factory();
    EXPECT_FALSE(factory->CreateTransition(nullptr));
    // The factory converts to the parameter's type, so this compiles; the refusal has to come at
    // run time.
    EXPECT_FALSE(factory->CreateTransition(factory)); // an object, but not an effect
}

} // namespace
