// Reads the screen of an Xvfb server started with -fbdir (an XWD image that the server keeps current)
// and reports colours, so that the window test can find rows, marks and buttons as a person sees them.
//
//   fbprobe SCREEN runs X0 Y0 X1 Y1          runs of one colour along a horizontal or vertical line:
//                                            "start end rrggbb" per run (start and end inclusive)
//   fbprobe SCREEN bbox X0 Y0 X1 Y1 RRGGBB   bounding box "minx miny maxx maxy" of the pixels of that
//                                            colour inside the rectangle; exit status 1 when there is none
//
// Exit status 2 for usage errors or an unreadable screen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Screen {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
    bool lsbFirst = true;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::vector<unsigned char> bytes;
    size_t pixelsAt = 0;

    uint32_t rgb(uint32_t x, uint32_t y) const
    {
        const unsigned char* p = bytes.data() + pixelsAt + size_t(y) * bytesPerLine + size_t(x) * 4;
        const uint32_t v = lsbFirst ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                                    : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
        return channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask);
    }

    static uint32_t channel(uint32_t v, uint32_t mask)
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        return ((v & mask) >> shift) & 0xff;
    }
};

uint32_t field(const std::vector<unsigned char>& b, int index, bool swapped)
{
    const unsigned char* p = b.data() + index * 4;
    return swapped ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                   : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
}

bool loadScreen(const char* path, Screen& s, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the screen file";
        return false;
    }
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (s.bytes.size() < 100) {
        error = "screen file too short for an XWD header";
        return false;
    }
    // The header is 25 32-bit fields, normally most significant byte first; version 7 tells the order.
    const bool swapped = field(s.bytes, 1, false) != 7;
    if (field(s.bytes, 1, swapped) != 7) {
        error = "not an XWD version 7 image";
        return false;
    }
    const uint32_t headerSize = field(s.bytes, 0, swapped);
    const uint32_t format = field(s.bytes, 2, swapped);
    const uint32_t bitsPerPixel = field(s.bytes, 11, swapped);
    s.width = field(s.bytes, 4, swapped);
    s.height = field(s.bytes, 5, swapped);
    s.lsbFirst = field(s.bytes, 7, swapped) == 0;
    s.bytesPerLine = field(s.bytes, 12, swapped);
    s.redMask = field(s.bytes, 14, swapped);
    s.greenMask = field(s.bytes, 15, swapped);
    s.blueMask = field(s.bytes, 16, swapped);
    const uint32_t colours = field(s.bytes, 19, swapped);
    if (format != 2 || bitsPerPixel != 32) {
        error = "only 32-bit ZPixmap screens are supported (start Xvfb with depth 24)";
        return false;
    }
    s.pixelsAt = size_t(headerSize) + size_t(colours) * 12;
    if (s.bytesPerLine < s.width * 4 || s.bytes.size() < s.pixelsAt + size_t(s.bytesPerLine) * s.height) {
        error = "screen file shorter than its header says";
        return false;
    }
    return true;
}

bool parseInt(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

int usage()
{
    std::fprintf(stderr, "usage: fbprobe SCREEN runs X0 Y0 X1 Y1 | fbprobe SCREEN bbox X0 Y0 X1 Y1 RRGGBB\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7)
        return usage();
    const std::string command = argv[2];
    long x0, y0, x1, y1;
    if (!parseInt(argv[3], x0) || !parseInt(argv[4], y0) || !parseInt(argv[5], x1) || !parseInt(argv[6], y1))
        return usage();
    Screen s;
    std::string error;
    if (!loadScreen(argv[1], s, error)) {
        std::fprintf(stderr, "fbprobe: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= long(s.width) || y1 >= long(s.height)) {
        std::fprintf(stderr, "fbprobe: rectangle outside the %ux%u screen\n", s.width, s.height);
        return 2;
    }

    if (command == "runs" && argc == 7) {
        if (x0 != x1 && y0 != y1)
            return usage();
        const bool vertical = x0 == x1;
        const long first = vertical ? y0 : x0;
        const long last = vertical ? y1 : x1;
        long start = first;
        uint32_t colour = vertical ? s.rgb(x0, first) : s.rgb(first, y0);
        for (long i = first + 1; i <= last + 1; ++i) {
            const bool end = i > last;
            const uint32_t c = end ? 0 : (vertical ? s.rgb(x0, i) : s.rgb(i, y0));
            if (end || c != colour) {
                std::printf("%ld %ld %06x\n", start, i - 1, colour);
                start = i;
                colour = c;
            }
        }
        return 0;
    }
    if (command == "bbox" && argc == 8) {
        char* end = nullptr;
        const unsigned long wanted = std::strtoul(argv[7], &end, 16);
        if (std::strlen(argv[7]) != 6 || *end != '\0')
            return usage();
        long minX = -1, minY = -1, maxX = -1, maxY = -1;
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x)
                if (s.rgb(x, y) == wanted) {
                    if (minX < 0 || x < minX) minX = x;
                    if (minY < 0) minY = y;
                    if (x > maxX) maxX = x;
                    maxY = y;
                }
        if (minX < 0)
            return 1;
        std::printf("%ld %ld %ld %ld\n", minX, minY, maxX, maxY);
        return 0;
    }
    return usage();
}
