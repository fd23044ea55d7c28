/*
 * Checks the fade that blends a linear and a constant power law by a weight, through the
 * interfaces a host would use. Gains are compared with the closed formulas at chosen positions,
 * then with the property that each pure law keeps. The remaining tests cover cloning, the names
 * and descriptor, and which interface names the object answers. The fade is reached through
 * references of several interface types, all to the same object, so holding more of them adds no
 * live object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <plinth.h>

#include "Audio/ConstantGainConstantPowerMixingAudioTransition.h"
#include "Support/LiveObjects.h"

using hubkit::classref::InterfaceRef;
using Kerfix::CreateDynamicFade;

namespace {

struct Gains {
    float outgoing = 0.0f;
    float incoming = 0.0f;
};

// Gathers the two output arguments into one value. The first argument is 0 in every call, so these
// tests vary the position alone.
Gains GainsAt(const chorale::IAudioTransition& fade, float position)
{
    Gains g;
    fade.GetGains(0, position, g.outgoing, g.incoming);
    return g;
}

} // namespace

TEST(ConstantGainConstantPowerMixingAudioTransition, GainsBlendTheTwoLaws)
{
    // Sine and cosine are equal at this angle, about 0.7071, so one value serves as both gains
    // halfway through the constant power fade.
    const double quarter = std::sin(std::numbers::pi / 4);
    struct Case {
        float weight;
        float position;
        double outgoing;
        double incoming;
    };
    // Each gain is weight * linear + (1 - weight) * power, with 1 - t and t for the linear law and
    // the cosine and sine of t * pi / 2 for the other. At weight -1 and position 0.5 this gives
    // -0.5 + 2 * 0.7071, about 0.914. Beyond position 1 the outgoing gain can turn negative: at
    // 1.5 with weight 0 it is about -0.707.
    const Case cases[] = {
        {1.0f, 0.3f, 0.7, 0.3},                                   // constant gain: linear
        {0.0f, 0.5f, quarter, quarter},                           // constant power
        {0.0f, 0.25f, std::cos(std::numbers::pi / 8), std::sin(std::numbers::pi / 8)},
        {0.5f, 0.5f, 0.5 * quarter + 0.25, 0.5 * quarter + 0.25}, // about 0.6036
        {-1.0f, 0.5f, 2 * quarter - 0.5, 2 * quarter - 0.5},      // anti-correlated: about 0.914
        {0.3f, 0.0f, 1.0, 0.0},                                   // every weight starts fully outgoing
        {0.7f, 1.0f, 0.0, 1.0},
        {0.0f, 1.5f, std::cos(0.75 * std::numbers::pi), std::sin(0.75 * std::numbers::pi)}, // not clamped
    };
    for (const Case& c : cases) {
        const InterfaceRef<chorale::IAudioTransition> fade = CreateDynamicFade(c.weight);
        const Gains g = GainsAt(*fade, c.position);
        EXPECT_NEAR(c.outgoing, g.outgoing, 1e-6) << c.weight << " at " << c.position;
        EXPECT_NEAR(c.incoming, g.incoming, 1e-6) << c.weight << " at " << c.position;
    }
}

TEST(ConstantGainConstantPowerMixingAudioTransition, PureLawsKeepGainOrPower)
{
    const InterfaceRef<chorale::IAudioTransition> linear = CreateDynamicFade(1.0f);
    const InterfaceRef<chorale::IAudioTransition> power = CreateDynamicFade(0.0f);
    for (int i = 0; i <= 64; ++i) {
        // Steps of 1/64 are exact in float, so both ends, 0 and 1, are really reached.
        const float t = static_cast<float>(i) / 64.0f;
        const Gains l = GainsAt(*linear, t);
        EXPECT_FLOAT_EQ(1.0f, l.outgoing + l.incoming) << t;
        const Gains p = GainsAt(*power, t);
        // Squared gains add up to a constant here, while the linear law above keeps the plain sum.
        EXPECT_NEAR(1.0f, p.outgoing * p.outgoing + p.incoming * p.incoming, 1e-6) << t;
    }
}

TEST(ConstantGainConstantPowerMixingAudioTransition, CloneKeepsTheWeight)
{
    const std::size_t before = KerfixTest::LiveObjectCount();
    {
        // A weight between 0 and 1 lets both laws contribute, so a clone that fell back to either
        // pure law would give other gains.
        const InterfaceRef<chorale::IAudioTransition> fade = CreateDynamicFade(0.75f);
        const InterfaceRef<spindle::ITransition> clone =
            hubkit::classref::QueryInterfaceRef<spindle::ITransition>(fade)->Clone();
        ASSERT_TRUE(clone);
        EXPECT_FALSE(clone == fade);
        const InterfaceRef<chorale::IAudioTransition> cloneGains =
            hubkit::classref::QueryInterfaceRef<chorale::IAudioTransition>(clone);
        ASSERT_TRUE(cloneGains);
        for (int i = 0; i <= 16; ++i) {
            const float t = static_cast<float>(i) / 16.0f;
            const Gains a = GainsAt(*fade, t);
            const Gains b = GainsAt(*cloneGains, t);
            // No tolerance is needed: the same weight and position go through the same arithmetic.
            EXPECT_EQ(a.outgoing, b.outgoing);
            EXPECT_EQ(a.incoming, b.incoming);
        }
        // Exactly the fade and its clone are alive. The two references to the clone share one
        // object, and the temporary reference used to reach Clone is already gone.
        EXPECT_EQ(before + 2, KerfixTest::LiveObjectCount());
    }
    EXPECT_EQ(before, KerfixTest::LiveObjectCount()) << KerfixTest::LiveObjectNames();
}

TEST(ConstantGainConstantPowerMixingAudioTransition, NamesMediaTypeAndDescriptor)
{
    const InterfaceRef<chorale::IAudioTransition> fade = CreateDynamicFade(0.2f);
    const InterfaceRef<spindle::ITransition> transition = hubkit::classref::QueryInterfaceRef<spindle::ITransition>(fade);
    // Two interfaces share the name IAudioTransition: the chorale one computes gains, the spindle
    // one gives the descriptor and the flag.
    const InterfaceRef<spindle::IAudioTransition> audio =
        hubkit::classref::QueryInterfaceRef<spindle::IAudioTransition>(fade);
    ASSERT_TRUE(transition);
    ASSERT_TRUE(audio);
    EXPECT_EQ(u"Dynamic Fade", std::u16string_view(transition->GetDisplayNameText()));
    EXPECT_EQ("Dynamic Fade", transition->GetDisplayName().View());
    EXPECT_EQ("Dynamic Fade", transition->GetMatchName().View());
    EXPECT_EQ(plinth::kMediaType_Audio, transition->GetMediaType());
    const spindle::AudioTransitionDescriptor descriptor = audio->GetDescriptor();
    EXPECT_EQ(0, descriptor.first);
    EXPECT_EQ(19, descriptor.second);
    EXPECT_EQ(0, descriptor.third);
    EXPECT_FALSE(audio->GetFlag());
}

TEST(ConstantGainConstantPowerMixingAudioTransition, AnswersItsOwnInterfacesOnly)
{
    const InterfaceRef<chorale::IAudioTransition> fade = CreateDynamicFade(0.5f);
    ASSERT_TRUE(fade);
    for (std::string_view name : {"Kerfix::ConstantGainConstantPowerMixingAudioTransition", "chorale::IAudioTransition",
                                  "spindle::ITransition", "spindle::IAudioTransition"})
        EXPECT_NE(nullptr, fade->QueryInterface(name)) << name;
    // Even the name of the common base is refused, so a caller has to ask for one of the four
    // names above.
    for (std::string_view name : {"Kerfix::IAudioCutAligner", "hubkit::classref::UnknownBase", "spindle::ITrackItem"})
        EXPECT_EQ(nullptr, fade->QueryInterface(name)) << name;
    // The class name and the mixing interface share one address; the self-reference owns the object.
    EXPECT_EQ(fade->QueryInterface("chorale::IAudioTransition"),
              fade->QueryInterface("Kerfix::ConstantGainConstantPowerMixingAudioTransition"));
    EXPECT_TRUE(fade->SelfReference() == fade);
}
