/*
 * Checks the audio buffer's size, contents and silence flags, including requests beyond its
 * limits. Init fixes the capacity, and later calls change only how many frames are held or which
 * channels count as silent.
 */
#include <gtest/gtest.h>

#include <sonika.h>

TEST(AudioBuffer, InitGivesZerosOfTheRequestedSize)
{
    sonika::AudioBuffer buffer;
    buffer.Init(2, 8);
    // Leaves a sample and a silence flag behind for the second Init to clear.
    buffer.GetChannelData(1)[3] = 0.5f;
    buffer.SetChannelSilent(0, true);
    // A second Init starts over: new size, zeros, no channel silent.
    buffer.Init(3, 100);
    EXPECT_EQ(3u, buffer.GetNumChannels());
    EXPECT_EQ(100u, buffer.GetNumSampleFrames());
    EXPECT_EQ(100u, buffer.GetCapacity());
    for (std::uint64_t c = 0; c < 3; ++c) {
        EXPECT_FALSE(buffer.IsChannelSilent(c));
        for (std::uint32_t j = 0; j < 100; ++j) ASSERT_EQ(0.0f, buffer.GetChannelData(c)[j]);
    }
    // Channels lie one after another in a single block, a capacity's length apart.
    EXPECT_EQ(buffer.GetChannelData(0) + 100, buffer.GetChannelData(1));
}

TEST(AudioBuffer, HeldFramesAreClampedToTheCapacity)
{
    struct Case {
        std::uint32_t requested;
        std::uint32_t held;
    } cases[] = {{0, 0}, {1, 1}, {63, 63}, {64, 64}, {65, 64}, {4000000000u, 64}};
    sonika::AudioBuffer buffer;
    buffer.Init(2, 64);
    for (const Case& c : cases) {
        // The last request exceeds what a signed 32-bit number holds, so a signed comparison would
        // fail to clamp it.
        buffer.SetNumSampleFrames(c.requested);
        EXPECT_EQ(c.held, buffer.GetNumSampleFrames()) << c.requested;
        EXPECT_EQ(64u, buffer.GetCapacity());
    }
}

TEST(AudioBuffer, ChannelsBeyondTheCountAreSilent)
{
    sonika::AudioBuffer buffer;
    buffer.Init(2, 4);
    buffer.SetChannelSilent(1, true);
    buffer.SetChannelSilent(7, false); // no such channel: ignored
    EXPECT_FALSE(buffer.IsChannelSilent(0));
    EXPECT_TRUE(buffer.IsChannelSilent(1));
    // Index 2 is the first one past the two channels.
    EXPECT_TRUE(buffer.IsChannelSilent(2));
    EXPECT_TRUE(buffer.IsChannelSilent(7));
    buffer.SetChannelSilent(1, false);
    EXPECT_FALSE(buffer.IsChannelSilent(1));
}
