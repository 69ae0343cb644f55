// fits_bytes.hpp: FITS files built byte by byte for the tests: cards, header
// blocks, data units and whole image units.
#ifndef ASTROKIT_TESTS_SUPPORT_FITS_BYTES_HPP
#define ASTROKIT_TESTS_SUPPORT_FITS_BYTES_HPP

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace support::fits {

constexpr std::size_t card_size = 80;    // bytes per card
constexpr std::size_t block_size = 2880; // bytes per header or data block

// One card: the text cut or padded with blanks to 80 columns.
inline std::string card(const std::string &text) {
    std::string c = text.substr(0, card_size);
    c.resize(card_size, ' ');
    return c;
}

// The cards one after the other, padded with blanks to whole blocks. END is
// one of the cards when the header is to have one.
inline std::string header(const std::vector<std::string> &texts) {
    std::string h;
    for (const auto &t : texts)
        h += card(t);
    h.resize((h.size() + block_size - 1) / block_size * block_size, ' ');
    return h;
}

// A data unit: the bytes padded with zeros to whole blocks.
inline std::string data_unit(std::string bytes) {
    bytes.resize((bytes.size() + block_size - 1) / block_size * block_size, '\0');
    return bytes;
}

// n values base, base + 1, ..., each `bytes` (at most 8) bytes wide, big-endian.
inline std::string be_values(int n, int base, int bytes = 2) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<unsigned long long>(static_cast<unsigned>(base + i));
        for (int k = bytes - 1; k >= 0; --k)
            s += static_cast<char>((v >> (8 * k)) & 0xff);
    }
    return s;
}

// A two-axis image unit: SIMPLE (without an extname) or XTENSION, BITPIX,
// NAXIS, NAXIS1, NAXIS2, the extra cards, EXTNAME (when given) and END; then
// width x height values base, base + 1, ... of |bitpix| / 8 bytes, big-endian,
// padded to whole blocks.
inline std::string image_unit(int bitpix, int width, int height, const std::string &extname = "",
                              int base = 0, const std::vector<std::string> &extra = {}) {
    char buf[card_size + 1];
    std::vector<std::string> cards;
    cards.push_back(extname.empty() ? "SIMPLE  =                    T" : "XTENSION= 'IMAGE   '");
    std::snprintf(buf, sizeof buf, "BITPIX  = %20d", bitpix);
    cards.push_back(buf);
    cards.push_back("NAXIS   =                    2");
    std::snprintf(buf, sizeof buf, "NAXIS1  = %20d", width);
    cards.push_back(buf);
    std::snprintf(buf, sizeof buf, "NAXIS2  = %20d", height);
    cards.push_back(buf);
    cards.insert(cards.end(), extra.begin(), extra.end());
    if (!extname.empty()) cards.push_back("EXTNAME = '" + extname + "'");
    cards.push_back("END");
    return header(cards) + data_unit(be_values(width * height, base, std::abs(bitpix) / 8));
}

} // namespace support::fits

#endif // ASTROKIT_TESTS_SUPPORT_FITS_BYTES_HPP
