// The faces the printed documents (the records report, a cable's certificate) write their text
// in, so that a PDF reader copies and searches the very characters that were drawn.
//
// A PDF keeps, per embedded font, one character for each glyph it uses. CJK faces draw a
// Kangxi radical and its ideograph (⽣ U+2F63 and 生 U+751F) with the same glyph, and the
// writer names the glyph by the lowest character that maps to it: the radical. The document
// face is the system's CJK face rebuilt in memory with those duplicate mappings taken out of its
// character map, registered under a name of its own.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>

class QPainter;

namespace rx350::records {

// A font's character map as code point -> glyph; none when `font` is no sfnt (TrueType or
// OpenType, or face `faceIndex` of a collection) with a Unicode map of format 12 or 4.
std::optional<std::map<uint32_t, uint16_t>> ReadCharacterMap(const QByteArray& font,
                                                             int faceIndex = 0);

// Face `faceIndex` of `font` as a font file of its own, named `family` (style `style`), whose
// character map leaves out every character from the CJK radicals up to the unified ideographs
// (U+2E80-U+4DBF) that shares its glyph with a unified ideograph (U+4E00-U+9FFF). Empty when
// `font` cannot be read.
QByteArray WithoutDuplicateIdeographs(const QByteArray& font, int faceIndex, const QString& family,
                                      const QString& style);

// The families a document's text is set in: a Latin face for letters and digits, then the
// rebuilt CJK face (regular and bold registered once per process; needs a QGuiApplication).
QStringList DocumentFamilies();
// A document font of `points` points.
QFont DocumentFont(qreal points, bool bold = false);

// One line of text in `rect` (aligned as `alignment` says horizontally, centred vertically,
// elided at the right when too long), drawn from its baseline point: text laid out in a
// rectangle loses, in the PDF's text layer, the spaces between Chinese and digits
// ("第1页/共2页").
void DrawTextLine(QPainter& painter, const QRectF& rect, const QString& text,
                  Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace rx350::records
