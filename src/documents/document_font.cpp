/*
 * Builds the fonts the documents are drawn with and draws single lines of text with them. On first
 * use, DocumentFamilies asks fontconfig for the Noto Sans CJK SC file and reads the chosen face's
 * sfnt table directory and Unicode cmap. It removes each code point from U+2E80 to U+4DBF whose
 * glyph is also used by a code point from U+4E00 to U+9FFF. It then rebuilds the face with one
 * format 12 cmap and a new name table under a private family, and registers it with Qt in regular
 * and bold. DocumentFont lists DejaVu Sans before that family; DrawTextLine elides one line and
 * places it inside a rectangle.
 */
#include "documents/document_font.h"

#include <fontconfig/fontconfig.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <algorithm>
#include <set>
#include <vector>

namespace rx350::records {

namespace {

// Big-endian reads that never go past the data: a short font reads as zeros and is then
// refused by the checks that follow.
uint32_t U32(const QByteArray& d, qsizetype at) {
    if (at < 0 || at + 4 > d.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t U16(const QByteArray& d, qsizetype at) {
    if (at < 0 || at + 2 > d.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData() + at);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
// Appends v big-endian, the byte order sfnt tables use; Put16 keeps only the low 16 bits.
void Put32(QByteArray& d, uint32_t v) {
    d.append(static_cast<char>(v >> 24));
    d.append(static_cast<char>(v >> 16));
    d.append(static_cast<char>(v >> 8));
    d.append(static_cast<char>(v));
}
void Put16(QByteArray& d, uint32_t v) {
    d.append(static_cast<char>(v >> 8));
    d.append(static_cast<char>(v));
}

// Packs a four-character tag big-endian, so Tag("cmap") compares equal to the value U32 reads from
// the file.
constexpr uint32_t Tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint8_t(t[3]);
}

// One entry of the sfnt table directory; the checksum stored between the tag and the offset is not
// kept.
struct TableRecord {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The tables of face `faceIndex`; empty when the data are no sfnt.
std::vector<TableRecord> Tables(const QByteArray& font, int faceIndex) {
    // In a collection, the face's header sits at the offset listed for it; a single-face file has
    // its header at 0 and only face 0.
    qsizetype start = 0;
    if (U32(font, 0) == Tag("ttcf")) {
        // The face count is at byte 8, followed from byte 12 by the face header offsets, four
        // bytes each.
        const uint32_t faces = U32(font, 8);
        if (faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= faces) return {};
        start = U32(font, 12 + 4 * qsizetype{faceIndex});
    } else if (faceIndex != 0) {
        return {};
    }
    const uint32_t version = U32(font, start);
    // Accepts the three sfnt version values for TrueType and CFF outlines; anything else,
    // including a short file that reads as 0, gives no tables.
    if (version != 0x00010000 && version != Tag("OTTO") && version != Tag("true")) return {};
    const uint16_t count = U16(font, start + 4);
    std::vector<TableRecord> tables;
    for (uint16_t i = 0; i < count; ++i) {
        // Directory records start 12 bytes into the header and take 16 bytes each: tag, checksum,
        // offset, length.
        const qsizetype at = start + 12 + 16 * qsizetype{i};
        TableRecord t{U32(font, at), U32(font, at + 8), U32(font, at + 12)};
        // A record or table that reaches past the data refuses the whole face, not just that
        // table.
        if (at + 16 > font.size() || qsizetype{t.offset} + t.length > font.size()) return {};
        tables.push_back(t);
    }
    return tables;
}

std::optional<TableRecord> Find(const std::vector<TableRecord>& tables, uint32_t tag) {
    for (const TableRecord& t : tables)
        if (t.tag == tag) return t;
    return std::nullopt;
}

bool ReadFormat12(const QByteArray& font, qsizetype at, qsizetype end,
                  std::map<uint32_t, uint16_t>& map) {
    // Format 12 has its group count at byte 12, then from byte 16 groups of 12 bytes: first code,
    // last code, first glyph.
    const uint32_t groups = U32(font, at + 12);
    if (at + 16 + qsizetype{groups} * 12 > end) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        const qsizetype group = at + 16 + qsizetype{g} * 12;
        const uint32_t first = U32(font, group);
        const uint32_t last = std::min<uint32_t>(U32(font, group + 4), 0x10FFFF);
        const uint32_t glyph = U32(font, group + 8);
        // c >= first ends the loop if c wraps past 0xFFFFFFFF.
        for (uint32_t c = first; c <= last && c >= first; ++c) {
            const uint32_t g2 = glyph + (c - first);
            // Glyph IDs above 0xFFFF do not fit the map, so the rest of the group is skipped.
            if (g2 > 0xFFFF) break;
            // Glyph 0 is the missing glyph and is left out; emplace keeps the first mapping when
            // groups overlap.
            if (g2 != 0) map.emplace(c, static_cast<uint16_t>(g2));
        }
    }
    return true;
}

bool ReadFormat4(const QByteArray& font, qsizetype at, qsizetype end,
                 std::map<uint32_t, uint16_t>& map) {
    // Format 4 stores twice the segment count at byte 6, then parallel arrays of 16-bit values:
    // end codes from byte 14, a 2-byte pad, start codes, deltas and range offsets.
    const uint16_t segments = U16(font, at + 6) / 2;
    const qsizetype ends = at + 14;
    const qsizetype starts = ends + 2 * segments + 2;
    const qsizetype deltas = starts + 2 * segments;
    const qsizetype ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > end) return false;
    for (uint16_t s = 0; s < segments; ++s) {
        const uint16_t last = U16(font, ends + 2 * s);
        const uint16_t first = U16(font, starts + 2 * s);
        const uint16_t delta = U16(font, deltas + 2 * s);
        const uint16_t range = U16(font, ranges + 2 * s);
        // Code 0xFFFF is never mapped.
        for (uint32_t c = first; c <= last && c != 0xFFFF; ++c) {
            uint16_t glyph = 0;
            if (range == 0) {
                // Deltas add modulo 65536: code 0x41 with delta 0xFFE3 gives glyph 0x24.
                glyph = static_cast<uint16_t>(c + delta);
            } else {
                // A nonzero range offset counts bytes from its own slot in the range array, and
                // each code after the first moves two bytes further.
                const qsizetype slot = ranges + 2 * s + range + 2 * qsizetype(c - first);
                if (slot + 2 > end) return false;
                glyph = U16(font, slot);
                if (glyph != 0) glyph = static_cast<uint16_t>(glyph + delta);
            }
            if (glyph != 0) map.emplace(c, glyph);
        }
    }
    return true;
}

// Writes a cmap with one format 12 subtable, merging consecutive codes that map to consecutive
// glyphs: A→36, B→37, C→40 gives one group A-B from 36 and one group C from 40.
QByteArray Format12Map(const std::map<uint32_t, uint16_t>& map) {
    struct Group {
        uint32_t first, last, glyph;
    };
    std::vector<Group> groups;
    for (const auto& [c, g] : map) {
        if (!groups.empty() && groups.back().last + 1 == c &&
            groups.back().glyph + (c - groups.back().first) == g)
            groups.back().last = c;
        else
            groups.push_back({c, c, g});
    }
    QByteArray table;
    Put16(table, 0);  // version
    Put16(table, 2);  // two encodings, one subtable
    // Two encoding records, platform 0 encoding 4 and platform 3 encoding 10, both point at offset
    // 20, just past the 4-byte header and the two 8-byte records.
    for (const uint32_t platformEncoding : {0x00000004u, 0x0003000Au}) {
        Put16(table, platformEncoding >> 16);
        Put16(table, platformEncoding & 0xFFFF);
        Put32(table, 4 + 2 * 8);
    }
    // Subtable header: format 12, reserved, byte length of 16 plus 12 per group, language, group
    // count.
    Put16(table, 12);
    Put16(table, 0);
    Put32(table, static_cast<uint32_t>(16 + groups.size() * 12));
    Put32(table, 0);  // language
    Put32(table, static_cast<uint32_t>(groups.size()));
    for (const Group& g : groups) {
        Put32(table, g.first);
        Put32(table, g.last);
        Put32(table, g.glyph);
    }
    return table;
}

// Writes a format 0 name table with four Windows Unicode records, name IDs 1, 2, 4 and 6. Family
// "RX350 Document CJK" with style "Bold" gives "RX350 Document CJK Bold" and, without spaces,
// "RX350DocumentCJKBold".
QByteArray NameTable(const QString& family, const QString& style) {
    const QString full = family + QLatin1Char(' ') + style;
    QString postscript = full;
    postscript.remove(QLatin1Char(' '));
    const std::pair<int, QString> names[] = {{1, family}, {2, style}, {4, full}, {6, postscript}};
    QByteArray strings;
    QByteArray table;
    Put16(table, 0);
    Put16(table, 4);
    // The strings start after the 6-byte header and four 12-byte records, at byte 54.
    Put16(table, 6 + 4 * 12);
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        // Each UTF-16 code unit is written big-endian; lengths and offsets are in bytes within the
        // string block.
        for (const QChar ch : text) Put16(utf16, ch.unicode());
        Put16(table, 3);       // Windows
        Put16(table, 1);       // Unicode BMP
        Put16(table, 0x0409);  // English
        Put16(table, static_cast<uint32_t>(id));
        Put16(table, static_cast<uint32_t>(utf16.size()));
        Put16(table, static_cast<uint32_t>(strings.size()));
        strings += utf16;
    }
    return table + strings;
}

// Taken by value, so padding to a multiple of four bytes leaves the caller's table as it was; the
// sum of big-endian 32-bit words wraps modulo 2^32.
uint32_t CheckSum(QByteArray table) {
    while (table.size() % 4) table.append('\0');
    uint32_t sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4) sum += U32(table, i);
    return sum;
}

// Returns the matched face index as decimal text, a newline and the file's bytes. The result is
// empty when nothing matches, when the match is not a Noto Sans CJK family, or when the file
// cannot be read.
QByteArray FontFile(const char* family, bool bold) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    QByteArray out;
    if (!match) return out;
    FcChar8* file = nullptr;
    FcChar8* found = nullptr;
    int index = 0;
    // fontconfig may substitute another family, so the match is used only when its family starts
    // with Noto Sans CJK.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
        QString::fromUtf8(reinterpret_cast<const char*>(found))
            .startsWith(QStringLiteral("Noto Sans CJK"))) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        QFile f(QString::fromUtf8(reinterpret_cast<const char*>(file)));
        if (f.open(QIODevice::ReadOnly)) out = QByteArray::number(index) + '\n' + f.readAll();
    }
    // file and found point into match, so they are used before it is destroyed.
    FcPatternDestroy(match);
    return out;
}

// A family name of its own keeps the rebuilt face apart from the installed Noto Sans CJK SC.
const QString kDocumentCjkFamily = QStringLiteral("RX350 Document CJK");

}  // namespace

std::optional<std::map<uint32_t, uint16_t>> ReadCharacterMap(const QByteArray& font,
                                                             int faceIndex) {
    const std::optional<TableRecord> cmap = Find(Tables(font, faceIndex), Tag("cmap"));
    if (!cmap) return std::nullopt;
    const qsizetype base = cmap->offset;
    const qsizetype end = base + cmap->length;
    const uint16_t count = U16(font, base + 2);
    qsizetype format12 = -1;
    qsizetype format4 = -1;
    for (uint16_t i = 0; i < count; ++i) {
        const qsizetype record = base + 4 + 8 * qsizetype{i};
        if (record + 8 > end) return std::nullopt;
        const uint16_t platform = U16(font, record);
        const uint16_t encoding = U16(font, record + 2);
        const qsizetype at = base + U32(font, record + 4);
        // Only Unicode subtables count: platform 0, or platform 3 with encoding 1 or 10.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode || at >= end) continue;
        // The first subtable of each format is kept. Format 12 is read first, and format 4 only
        // when format 12 is missing or fails; the map is cleared between the two so no partial
        // entries remain.
        if (U16(font, at) == 12 && format12 < 0) format12 = at;
        if (U16(font, at) == 4 && format4 < 0) format4 = at;
    }
    std::map<uint32_t, uint16_t> map;
    if (format12 >= 0 && ReadFormat12(font, format12, end, map)) return map;
    map.clear();
    if (format4 >= 0 && ReadFormat4(font, format4, end, map)) return map;
    return std::nullopt;
}

QByteArray WithoutDuplicateIdeographs(const QByteArray& font, int faceIndex, const QString& family,
                                      const QString& style) {
    const std::vector<TableRecord> tables = Tables(font, faceIndex);
    std::optional<std::map<uint32_t, uint16_t>> map = ReadCharacterMap(font, faceIndex);
    if (tables.empty() || !map) return {};
    std::set<uint16_t> ideographGlyphs;
    // Collects the glyphs used by the unified ideographs U+4E00-U+9FFF.
    for (auto it = map->lower_bound(0x4E00); it != map->end() && it->first <= 0x9FFF; ++it)
        ideographGlyphs.insert(it->second);
    // Each code from U+2E80 to U+4DBF that shares one of those glyphs is removed, so the glyph
    // maps back only to ideographs.
    for (auto it = map->lower_bound(0x2E80); it != map->end() && it->first <= 0x4DBF;)
        it = ideographGlyphs.count(it->second) ? map->erase(it) : std::next(it);

    std::vector<std::pair<uint32_t, QByteArray>> out;
    bool named = false;
    for (const TableRecord& t : tables) {
        // Each table is copied as it is, except cmap, which is replaced by the filtered map, and
        // name, which is replaced by the new names.
        if (t.tag == Tag("cmap"))
            out.emplace_back(t.tag, Format12Map(*map));
        else if (t.tag == Tag("name"))
            out.emplace_back(t.tag, NameTable(family, style)), named = true;
        else
            out.emplace_back(t.tag, font.mid(t.offset, t.length));
    }
    // A face without a name table is not rebuilt.
    if (!named) return {};
    // The table directory must be sorted by tag.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray file;
    const auto count = static_cast<uint32_t>(out.size());
    uint32_t power = 1;
    uint32_t log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    // Finds the face's header the same way Tables does; the output is a single face, not a
    // collection.
    const qsizetype start =
        U32(font, 0) == Tag("ttcf") ? U32(font, 12 + 4 * qsizetype{faceIndex}) : 0;
    Put32(file, U32(font, start));  // the outlines' kind
    Put16(file, count);
    Put16(file, power * 16);
    Put16(file, log);
    Put16(file, count * 16 - power * 16);
    // Table data start after the 12-byte header and 16 bytes per directory record.
    uint32_t offset = 12 + 16 * count;
    QByteArray body;
    for (const auto& [tag, data] : out) {
        Put32(file, tag);
        Put32(file, CheckSum(data));
        // Each table is padded to four bytes after it is appended, so offsets include the padding
        // of earlier tables.
        Put32(file, offset + static_cast<uint32_t>(body.size()));
        Put32(file, static_cast<uint32_t>(data.size()));
        body += data;
        while (body.size() % 4) body.append('\0');
    }
    return file + body;
}

QStringList DocumentFamilies() {
    // The statics under the mutex make registration run once, even when several threads draw
    // documents.
    static QMutex mutex;
    static bool registered = false;
    static bool cjk = false;
    const QMutexLocker lock(&mutex);
    if (!registered) {
        // Set before trying, so a font that cannot be found or rebuilt is not searched for again.
        registered = true;
        for (const bool bold : {false, true}) {
            const QByteArray file = FontFile("Noto Sans CJK SC", bold);
            const qsizetype newline = file.indexOf('\n');
            // No newline means FontFile found nothing.
            if (newline < 0) continue;
            const QByteArray rebuilt = WithoutDuplicateIdeographs(
                file.mid(newline + 1), file.left(newline).toInt(), kDocumentCjkFamily,
                bold ? QStringLiteral("Bold") : QStringLiteral("Regular"));
            // cjk becomes true as soon as either weight registers.
            if (!rebuilt.isEmpty() && QFontDatabase::addApplicationFontFromData(rebuilt) >= 0)
                cjk = true;
        }
    }
    // Without the rebuilt face the system's CJK face draws the same text; only what a reader
    // copies out of it may then hold radicals.
    return {QStringLiteral("DejaVu Sans"),
            cjk ? kDocumentCjkFamily : QStringLiteral("Noto Sans CJK SC")};
}

void DrawTextLine(QPainter& painter, const QRectF& rect, const QString& text,
                  Qt::Alignment alignment) {
    // Metrics are taken for the painter's device, so widths match its resolution, 300 dpi in the
    // certificate.
    const QFontMetricsF metrics(painter.font(), painter.device());
    // Text wider than the rectangle is cut at the right with an ellipsis.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    const qreal width = metrics.horizontalAdvance(shown);
    qreal x = rect.left();
    // Only the horizontal flags are read; the line is always centred vertically.
    if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    // Puts the baseline so that the span from ascent to descent is centred on the rectangle's
    // middle.
    const qreal baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), shown);
}

QFont DocumentFont(qreal points, bool bold) {
    QFont font;
    // DejaVu Sans comes first; characters it lacks fall back to the CJK family.
    font.setFamilies(DocumentFamilies());
    font.setPointSizeF(points);
    font.setBold(bold);
    // No ligatures: "fi" drawn as one glyph is copied out as U+FB01.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

}  // namespace rx350::records
