// Writes the delivered pictures of the console (assets/BMP) from the program's own
// drawings: the board's state pictures as GIF files, the animated "Loading.gif", and the
// toolbar and status pictures as PNG files.
//   halvern_make_pictures <assets folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui/Pictures.h"

namespace {

// ---- a small GIF writer: one palette of up to 255 colours plus a transparent index,
// LZW-compressed frames.
class GifWriter {
public:
    // Frame 0 sets the size used for every frame, so the list must not be empty; delayCs is in
    // hundredths of a second and is written only when there is more than one frame, a single
    // picture getting 0.
    explicit GifWriter(std::vector<QImage> frames, int delayCs) : frames_(std::move(frames)), delay_(delayCs) {}

    // The palette comes first because the header's background and transparent index depend on it;
    // then follow the header, the 256-entry colour table, the loop block for animations, a control
    // block, image descriptor and LZW data per frame, and the 0x3B trailer.
    QByteArray Encode() {
        BuildPalette();
        QByteArray out("GIF89a");
        const int w = frames_[0].width(), h = frames_[0].height();
        Put16(out, w);
        Put16(out, h);
        // 0xF7 splits as table present (0x80), colour resolution 7 (0x70) and size field 7, which
        // means 2^(7+1) = 256 entries.
        out.append(char(0xF7));  // global table of 256 entries
        // The background colour is the transparent index; the following 0 gives no pixel aspect
        // ratio.
        out.append(char(transparent_));
        out.append(char(0));
        for (int i = 0; i < 256; ++i) {
            QRgb c = i < int(palette_.size()) ? palette_[size_t(i)] : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
        if (frames_.size() > 1) {  // loop for ever
            out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
            // A NETSCAPE loop count of 0 means repeat without end; the zero byte after it ends the
            // block.
            Put16(out, 0);
            out.append(char(0));
        }
        for (const QImage& f : frames_) {
            out.append("\x21\xF9\x04", 3);
            out.append(char(0x09));  // dispose to background, transparent colour
            Put16(out, frames_.size() > 1 ? delay_ : 0);
            out.append(char(transparent_));
            out.append(char(0));
            out.append(char(0x2C));
            Put16(out, 0);
            Put16(out, 0);
            Put16(out, w);
            Put16(out, h);
            // Flags 0: no local colour table and no interlace, so the rows below are written top
            // to bottom.
            out.append(char(0));
            std::vector<uint8_t> idx;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) idx.push_back(Index(f.pixel(x, y)));
            Lzw(out, idx);
        }
        out.append(char(0x3B));
        return out;
    }

private:
    static void Put16(QByteArray& o, int v) {
        o.append(char(v & 0xFF));
        o.append(char((v >> 8) & 0xFF));
    }
    static QRgb Quant(QRgb c, int step) {
        // Rounds each channel to the nearest multiple of step, capped at 255: with step 16, 200
        // becomes (200+8)/16*16 = 208, and 250 becomes 256, capped to 255.
        auto q = [step](int v) { return std::min(255, (v + step / 2) / step * step); };
        return qRgb(q(qRed(c)), q(qGreen(c)), q(qBlue(c)));
    }
    static QRgb Flatten(QRgb premul) {
        // Half-covered edge pixels keep their colour; the rest is transparent.
        QColor c = QColor::fromRgba(qUnpremultiply(premul));
        return qRgb(c.red(), c.green(), c.blue());
    }
    // Doubles the step from 1 until the opaque pixels of all frames fit in 255 colours; step 128
    // leaves each channel at 0, 128 or 255, at most 27 colours, so a palette is always found.
    // Indices follow the map's ascending colour order, and the transparent entry takes the next
    // index with white as its colour.
    void BuildPalette() {
        for (step_ = 1; step_ <= 128; step_ *= 2) {
            std::map<QRgb, int> seen;
            for (const QImage& f : frames_)
                for (int y = 0; y < f.height(); ++y)
                    for (int x = 0; x < f.width(); ++x) {
                        QRgb p = f.pixel(x, y);
                        // Pixels under half alpha stay out of the palette; Index maps them to the
                        // transparent entry.
                        if (qAlpha(p) < 128) continue;
                        seen.emplace(Quant(Flatten(p), step_), 0);
                    }
            if (seen.size() <= 255) {
                palette_.clear();
                for (auto& [c, i] : seen) {
                    i = int(palette_.size());
                    palette_.push_back(c);
                }
                // Index must apply the same Flatten, Quant and step_ as here, or at() throws for a
                // colour missing from the map.
                map_ = seen;
                transparent_ = int(palette_.size());
                palette_.push_back(qRgb(255, 255, 255));
                return;
            }
        }
    }
    uint8_t Index(QRgb p) const {
        if (qAlpha(p) < 128) return uint8_t(transparent_);
        return uint8_t(map_.at(Quant(Flatten(p), step_)));
    }
    static void Lzw(QByteArray& out, const std::vector<uint8_t>& data) {
        // Minimum code size 8 gives clear 256 and end 257, so new strings start at 258 and codes
        // start 9 bits wide.
        const int minCode = 8, clear = 256, end = 257;
        out.append(char(minCode));
        QByteArray bytes;
        uint32_t acc = 0;
        int bits = 0;
        int width = minCode + 1;
        // Packs codes least significant bit first, flushing each byte as soon as it fills.
        auto put = [&](int code) {
            acc |= uint32_t(code) << bits;
            bits += width;
            while (bits >= 8) {
                bytes.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        // Maps a prefix code plus the next index to the code of the longer string; single indices
        // are their own codes 0..255.
        std::map<std::pair<int, int>, int> dict;
        int next = end + 1;
        put(clear);
        int prefix = -1;
        for (uint8_t k : data) {
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            auto it = dict.find({prefix, k});
            if (it != dict.end()) {
                prefix = it->second;
                continue;
            }
            put(prefix);
            if (next < 4096) {
                dict[{prefix, k}] = next++;
                // After code 512 is added, next is 513, above 2^9, so later codes take 10 bits;
                // width stops at 12.
                if (next > (1 << width) && width < 12) ++width;
            } else {
                put(clear);
                dict.clear();
                next = end + 1;
                width = minCode + 1;
            }
            prefix = k;
        }
        if (prefix >= 0) put(prefix);
        put(end);
        if (bits > 0) bytes.append(char(acc & 0xFF));
        // The packed bytes go out in sub-blocks of at most 255, each led by its length, and a zero
        // length ends the data.
        for (int i = 0; i < bytes.size(); i += 255) {
            int n = std::min<int>(255, int(bytes.size()) - i);
            out.append(char(n));
            out.append(bytes.mid(i, n));
        }
        out.append(char(0));
    }

    std::vector<QImage> frames_;
    int delay_;
    int step_ = 1;
    std::vector<QRgb> palette_;
    std::map<QRgb, int> map_;
    int transparent_ = 0;
};

// Creates missing parent folders; succeeds only if the file opens and every byte is written.
bool Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: halvern_make_pictures <assets folder>\n");
        return 2;
    }
    QString root = QString::fromLocal8Bit(argv[1]);
    int failed = 0;
    for (const std::string& name : halvern::gui::PictureFileNames()) {
        QImage img = halvern::gui::DrawPicture(name).convertToFormat(QImage::Format_ARGB32);
        QString path = root + "/" + QString::fromStdString(name);
        bool ok;
        // Names ending in .GIF become single-frame GIFs; everything else is saved as PNG.
        if (path.endsWith(".GIF", Qt::CaseInsensitive))
            ok = Write(path, GifWriter({img}, 0).Encode());
        else
            ok = QDir().mkpath(QFileInfo(path).absolutePath()) && img.save(path, "PNG");
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        failed += !ok;
    }
    std::vector<QImage> frames;
    for (const QImage& f : halvern::gui::DrawLoadingFrames()) frames.push_back(f.convertToFormat(QImage::Format_ARGB32));
    // Delay 10 means 0.1 s between frames of the looping animation.
    bool ok = Write(root + "/BMP/Loading.gif", GifWriter(frames, 10).Encode());
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(root + "/BMP/Loading.gif"));
    // Exits 1 when any picture or the animation failed; a missing argument has already exited with
    // 2.
    return failed || !ok ? 1 : 0;
}
