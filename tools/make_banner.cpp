// Draws the window's banner picture and writes it as a progressive JPEG.
//
//   make_banner <output.jpg> [target-bytes]
//
// The picture is 1000 x 176: a dark charcoal gradient, a soft amber glow and a
// sweep of diagonal amber and grey bands on the right, a thin amber rule below
// the title area. No text: the window draws its title label over the picture.
// The grain comes from a fixed seed, so the output is the same on every run.
// The quality is chosen so that the file lands as close as possible to the
// target size (16,000 bytes unless told).
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1000;
constexpr int Height = 176;

struct Rgb {
    double r, g, b;
};

constexpr Rgb Amber {228, 173, 71};
constexpr Rgb StripGrey {79, 79, 79};

Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double SmoothStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Share of a band of the diagonal sweep at a sub-pixel position: 1 inside an
// amber band, -1 inside a grey band, 0 between bands.
int BandAt(double x, double y)
{
    const double u = x + 0.55 * y;
    const double period = 46.0;
    const double phase = std::fmod(u, period);
    if (phase < 7.0)
        return 1;
    if (phase >= 19.0 && phase < 23.0)
        return -1;
    return 0;
}

// Small deterministic generator for the grain.
struct Lcg {
    std::uint32_t state;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

std::vector<unsigned char> Draw()
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(Width) * Height * 3);
    Lcg grain {20220422u};
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const double fy = static_cast<double>(y) / (Height - 1);
            const double fx = static_cast<double>(x) / (Width - 1);
            // Charcoal at the top fading to near black, a little lighter to the right.
            Rgb c = Mix(Rgb {40, 41, 45}, Rgb {9, 9, 11}, fy);
            c = Mix(c, Rgb {52, 50, 48}, 0.25 * fx * (1.0 - fy));

            // Amber glow in the upper right.
            const double dx = x - 880.0, dy = y - 40.0;
            const double glow = std::exp(-(dx * dx + dy * dy) / (2.0 * 150.0 * 150.0));
            c = Mix(c, Amber, 0.38 * glow);

            // Diagonal bands, fading in from the middle of the picture.
            const double fade = SmoothStep(560.0, 820.0, x + 0.55 * y);
            if (fade > 0.0) {
                int amber = 0, grey = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const int band = BandAt(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
                        amber += band > 0;
                        grey += band < 0;
                    }
                c = Mix(c, Amber, 0.55 * fade * amber / 16.0);
                c = Mix(c, StripGrey, 0.8 * fade * grey / 16.0);
            }

            // Thin rules under the title area: amber, then grey.
            if (y == 146 || y == 147)
                c = Mix(c, Amber, 0.9 * SmoothStep(0.0, 40.0, x) * (1.0 - 0.6 * fx));
            if (y == 151)
                c = Mix(c, StripGrey, 0.9);

            // Fine grain keeps the gradient from banding.
            const double n = (grain.Next() - 0.5) * 5.0;
            const double rgb[3] = {c.r + n, c.g + n, c.b + n};
            unsigned char* out = &pixels[(static_cast<std::size_t>(y) * Width + x) * 3];
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<unsigned char>(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
        }
    }
    return pixels;
}

std::vector<unsigned char> Encode(const std::vector<unsigned char>& pixels, int quality)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr); // errors here end the tool, which is what we want
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = Width;
    cinfo.image_height = Height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // YCbCr, Y 2x2 and Cb/Cr 1x1, JFIF 1.01
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = 96;
    cinfo.Y_density = 96;

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&pixels[static_cast<std::size_t>(cinfo.next_scanline) * Width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output.jpg> [target-bytes]\n", argv[0]);
        return 2;
    }
    const long target = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 16000;

    const std::vector<unsigned char> pixels = Draw();
    std::vector<unsigned char> best;
    int bestQuality = 0;
    for (int quality = 20; quality <= 95; ++quality) {
        std::vector<unsigned char> jpeg = Encode(pixels, quality);
        const long distance = std::labs(static_cast<long>(jpeg.size()) - target);
        if (best.empty() || distance < std::labs(static_cast<long>(best.size()) - target)) {
            best = std::move(jpeg);
            bestQuality = quality;
        }
    }

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(best.data(), 1, best.size(), file) != best.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, quality %d\n", argv[1], best.size(), bestQuality);
    return 0;
}
