// Shrinks an 8-bit plane by area averaging in fixed point, for pictures that only measure
// motion: each target sample is the mean of the source area it covers, partly covered samples
// weighted by their share, within a level of the exact mean (weights of 2^15, sums between the
// passes in 2^8ths of a level, each product's fraction dropped). Eight target rows at a time:
// their sums down for every source column, then, turned into columns, across. SSE2 where the
// build has it, the same arithmetic in plain code for the rest and for the last columns.
// Internal to the media library.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

class AreaScaler {
public:
    // The most source samples along a side that one target sample may cover: beyond, the
    // fractions dropped could add up to a level.
    static constexpr std::int32_t kMaxRatio = 16;
    // True when a `sourceWidth` × `sourceHeight` plane shrinks to `targetWidth` × `targetHeight`
    // here: no target side longer than the source's nor kMaxRatio times shorter, none empty.
    static bool Shrinks(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
                        std::int32_t targetHeight);

    // Sets up the weights for a size that Shrinks; allocates, once.
    AreaScaler(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
               std::int32_t targetHeight);

    // One plane, rows `sourceStride` and `targetStride` bytes apart. Not thread-safe (it sums
    // into a buffer of its own); does not allocate.
    void Scale(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* target, std::int32_t targetStride);

private:
    static constexpr std::int32_t kBand = 8;
    // One value for each of a band's rows.
    struct alignas(16) Lanes {
        std::uint16_t lane[kBand];
    };
    // The source samples one target sample covers along one side: `count` from `first`, their
    // weights from `weightsAt` in the side's weights.
    struct Span {
        std::int32_t first = 0;
        std::int32_t count = 0;
        std::int32_t weightsAt = 0;
    };

    // The spans of `targetSize` samples over `sourceSize`; their weights, of 2^15 a span and
    // each in every lane, appended to `weights`.
    static std::vector<Span> Spans(std::int32_t sourceSize, std::int32_t targetSize, std::vector<Lanes>& weights);
    // Target row `row`'s sums down for every source column, into `sums`.
    void SumDown(const std::uint8_t* source, std::int32_t sourceStride, std::int32_t row, std::uint16_t* sums) const;
    // The band's first `rows` target rows from its sums down.
    void SumAcross(std::uint8_t* target, std::int32_t targetStride, std::int32_t rows);

    std::int32_t sourceWidth;
    std::int32_t targetWidth;
    std::int32_t targetHeight;
    // Filled as the spans are made.
    std::vector<Lanes> rowWeights;
    std::vector<Lanes> columnWeights;
    std::vector<Span> rowSpans;
    std::vector<Span> columnSpans;
    // The band's sums down, in 2^8ths of a level: row by row, `paddedWidth` apart (the
    // columns past the source's zero), and column by column for the vector code.
    std::int32_t paddedWidth;
    std::vector<std::uint16_t> bandRows;
    std::vector<Lanes> columns;
};

} // namespace media
