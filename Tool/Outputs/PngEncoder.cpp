/*
 * Builds a complete PNG in memory from tightly packed RGB rows: the signature, then a header, a
 * single data chunk and an end chunk, each framed by the same helper with its length and checksum.
 * The rows are wrapped as a zlib stream of stored blocks, so the result is slightly larger than
 * the pixels. Nothing is kept between calls but the checksum table, built on first use.
 */
#include "PngEncoder.h"

#include <array>
#include <stdexcept>

namespace KerfixTool {

namespace {

// A stored deflate block holds at most this many bytes.
constexpr std::size_t kStoredBlock = 65535;

const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Most significant byte first: 258 becomes 00 00 01 02.
void Append32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers type and data together, hence
    // the joined string.
    Append32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : typed) crc = CrcTable()[(crc ^ c) & 0xFF] ^ (crc >> 8);
    Append32(png, crc ^ 0xFFFFFFFFu);
}

} // namespace

std::string PngEncoder::Encode(const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        throw std::invalid_argument("PngEncoder: the pixels do not match the size");
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Append32(header, static_cast<std::uint32_t>(width));
    Append32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);

    // Each row: filter type 0, then its pixels.
    std::string raw;
    const std::size_t row = std::size_t(width) * 3;
    raw.reserve((row + 1) * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(rgb.data()) + std::size_t(y) * row, row);
    }
    std::string zlib("\x78\x01", 2);
    // 140000 raw bytes go out as blocks of 65535, 65535 and 8930; only the last carries the final
    // flag.
    for (std::size_t offset = 0; offset < raw.size() || offset == 0; offset += kStoredBlock) {
        const std::size_t length = std::min(kStoredBlock, raw.size() - offset);
        const bool last = offset + length >= raw.size();
        zlib.push_back(last ? '\x01' : '\x00');
        // Length and complement go low byte first, unlike the integers Append32 writes.
        zlib.push_back(static_cast<char>(length & 0xFF));
        zlib.push_back(static_cast<char>(length >> 8));
        zlib.push_back(static_cast<char>(~length & 0xFF));
        zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
        zlib.append(raw, offset, length);
        if (last) break;
    }
    // Adler-32 runs over the raw rows, without the block headers.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Append32(zlib, (b << 16) | a);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

} // namespace KerfixTool
