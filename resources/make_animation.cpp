// Draws the file-copy clip of the transfer window: a sheet of paper rising out of one folder, flying
// over and dropping into the other. Writes it as an uncompressed 8-bit palettized AVI:
// make_animation <out>.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int frameWidth = 80;
constexpr int frameHeight = 50;
constexpr int frameCount = 20;
constexpr int framesPerSecond = 12;

enum Colour : std::uint8_t { Background, FolderBack, FolderFront, FolderEdge, Paper, PaperEdge, PaperLine, Colours };

struct Rgb {
    std::uint8_t red, green, blue;
};

constexpr Rgb palette[Colours] = {
    {240, 240, 240},  // Background: the usual dialog face
    {214, 168, 64},   // FolderBack
    {246, 204, 102},  // FolderFront
    {150, 108, 30},   // FolderEdge
    {255, 255, 255},  // Paper
    {96, 96, 96},     // PaperEdge
    {120, 150, 200},  // PaperLine
};

// Top-down pixels of one frame; turned bottom-up only when written.
class Canvas {
public:
    Canvas() : pixels_(frameWidth * frameHeight, Background) {}

    // Inclusive corners; parts outside the frame are cut off.
    void fill(int left, int top, int right, int bottom, Colour colour)
    {
        for (int y = std::max(top, 0); y <= std::min(bottom, frameHeight - 1); ++y)
            for (int x = std::max(left, 0); x <= std::min(right, frameWidth - 1); ++x)
                pixels_[y * frameWidth + x] = colour;
    }
    void box(int left, int top, int right, int bottom, Colour inside, Colour edge)
    {
        fill(left, top, right, bottom, edge);
        fill(left + 1, top + 1, right - 1, bottom - 1, inside);
    }
    std::uint8_t at(int x, int y) const { return pixels_[y * frameWidth + x]; }

private:
    std::vector<std::uint8_t> pixels_;
};

constexpr int folderWidth = 24;
constexpr int folderBottom = 44;
constexpr int leftFolderX = 3;
constexpr int rightFolderX = frameWidth - 3 - folderWidth;

// The back panel with its tab; the sheet sits in front of it.
void drawFolderBack(Canvas& canvas, int left)
{
    canvas.box(left, 24, left + 9, 28, FolderBack, FolderEdge);
    canvas.box(left, 27, left + folderWidth - 1, folderBottom, FolderBack, FolderEdge);
}

// The front panel hides the lower part of a sheet that is inside the folder.
void drawFolderFront(Canvas& canvas, int left)
{
    canvas.box(left, 33, left + folderWidth - 1, folderBottom, FolderFront, FolderEdge);
}

// A sheet centred on x whose top edge is at top; width shrinks as it turns in flight.
void drawSheet(Canvas& canvas, int centreX, int top, int width)
{
    constexpr int sheetHeight = 14;
    const int left = centreX - width / 2;
    const int right = left + width - 1;
    canvas.box(left, top, right, top + sheetHeight - 1, Paper, PaperEdge);
    if (width >= 6)
        for (int line = top + 3; line < top + sheetHeight - 2; line += 2)
            canvas.fill(left + 2, line, right - 2, line, PaperLine);
}

Canvas drawFrame(int frame)
{
    const double t = static_cast<double>(frame) / (frameCount - 1);
    const double startX = leftFolderX + folderWidth / 2.0;
    const double endX = rightFolderX + folderWidth / 2.0;
    constexpr double restingTop = 26;  // inside a folder, the sheet's top peeks over the front panel
    constexpr double flightHeight = 24;

    const int centreX = static_cast<int>(std::lround(startX + (endX - startX) * t));
    const int top = static_cast<int>(std::lround(restingTop - flightHeight * std::sin(std::numbers::pi * t)));
    const int width = 6 + static_cast<int>(std::lround(5 * std::abs(std::cos(2 * std::numbers::pi * t))));

    Canvas canvas;
    drawFolderBack(canvas, leftFolderX);
    drawFolderBack(canvas, rightFolderX);
    drawSheet(canvas, centreX, top, width);
    drawFolderFront(canvas, leftFolderX);
    drawFolderFront(canvas, rightFolderX);
    return canvas;
}

class Bytes {
public:
    void u16(std::uint16_t value)
    {
        data_.push_back(static_cast<char>(value & 0xFF));
        data_.push_back(static_cast<char>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value & 0xFFFF));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void fourcc(const char (&code)[5]) { data_.append(code, 4); }
    void append(const std::string& bytes) { data_ += bytes; }
    void byte(std::uint8_t value) { data_.push_back(static_cast<char>(value)); }
    const std::string& data() const { return data_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(data_.size()); }

private:
    std::string data_;
};

std::string chunk(const char (&id)[5], const Bytes& body)
{
    Bytes out;
    out.fourcc(id);
    out.u32(body.size());
    out.append(body.data());
    if (body.size() % 2)
        out.byte(0);
    return out.data();
}

std::string list(const char (&type)[5], const std::string& children)
{
    Bytes body;
    body.fourcc(type);
    body.append(children);
    return chunk("LIST", body);
}

constexpr std::uint32_t rowBytes = (frameWidth + 3) / 4 * 4;
constexpr std::uint32_t frameBytes = rowBytes * frameHeight;
constexpr std::uint32_t microsecondsPerFrame = 1000000 / framesPerSecond;

std::string mainHeader()
{
    constexpr std::uint32_t hasIndex = 0x10;
    Bytes avih;
    avih.u32(microsecondsPerFrame);
    avih.u32(frameBytes * framesPerSecond);
    avih.u32(0);  // padding granularity
    avih.u32(hasIndex);
    avih.u32(frameCount);
    avih.u32(0);  // initial frames
    avih.u32(1);  // streams
    avih.u32(frameBytes);
    avih.u32(frameWidth);
    avih.u32(frameHeight);
    for (int reserved = 0; reserved < 4; ++reserved)
        avih.u32(0);
    return chunk("avih", avih);
}

std::string streamList()
{
    Bytes strh;
    strh.fourcc("vids");
    strh.fourcc("DIB ");
    strh.u32(0);  // flags
    strh.u16(0);  // priority
    strh.u16(0);  // language
    strh.u32(0);  // initial frames
    strh.u32(1);  // scale
    strh.u32(framesPerSecond);
    strh.u32(0);  // start
    strh.u32(frameCount);
    strh.u32(frameBytes);
    strh.u32(0xFFFFFFFF);  // quality: default
    strh.u32(0);           // sample size: varies
    strh.u16(0);
    strh.u16(0);
    strh.u16(frameWidth);
    strh.u16(frameHeight);

    Bytes strf;
    strf.u32(40);  // header size
    strf.u32(frameWidth);
    strf.u32(frameHeight);  // positive: rows bottom-up
    strf.u16(1);            // planes
    strf.u16(8);            // bits per pixel
    strf.u32(0);            // uncompressed
    strf.u32(frameBytes);
    strf.u32(0);
    strf.u32(0);
    strf.u32(Colours);  // colours used
    strf.u32(0);        // colours important: all
    for (const Rgb& colour : palette) {
        strf.byte(colour.blue);
        strf.byte(colour.green);
        strf.byte(colour.red);
        strf.byte(0);
    }
    return list("strl", chunk("strh", strh) + chunk("strf", strf));
}

std::string frameData(const Canvas& canvas)
{
    Bytes pixels;
    for (int y = frameHeight - 1; y >= 0; --y) {
        for (int x = 0; x < frameWidth; ++x)
            pixels.byte(canvas.at(x, y));
        for (std::uint32_t pad = frameWidth; pad < rowBytes; ++pad)
            pixels.byte(0);
    }
    return chunk("00db", pixels);
}

std::string clip()
{
    constexpr std::uint32_t keyFrame = 0x10;
    std::string movieChunks;
    Bytes index;
    for (int frame = 0; frame < frameCount; ++frame) {
        // Index offsets count from the "movi" type code.
        const auto offset = static_cast<std::uint32_t>(4 + movieChunks.size());
        movieChunks += frameData(drawFrame(frame));
        index.fourcc("00db");
        index.u32(keyFrame);
        index.u32(offset);
        index.u32(frameBytes);
    }
    Bytes riff;
    riff.fourcc("AVI ");
    riff.append(list("hdrl", mainHeader() + streamList()));
    riff.append(list("movi", movieChunks));
    riff.append(chunk("idx1", index));
    return chunk("RIFF", riff);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_animation <out>\n");
        return 2;
    }
    const std::string bytes = clip();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_animation: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
