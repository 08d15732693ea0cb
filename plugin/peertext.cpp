// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "peertext.h"
#include "pluginicon.h"

#include <QChar>

namespace Tavorin {
namespace Internal {

namespace {

// Longer than any id a device or an application really has.
const int MAX_SHOWN = 256;

bool needsEscape(uint codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(uint codePoint)
{
    switch (codePoint) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (codePoint < 0x100)
        return QStringLiteral("\\x%1").arg(codePoint, 2, 16, QLatin1Char('0'));
    if (codePoint < 0x10000)
        return QStringLiteral("\\u%1").arg(codePoint, 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(codePoint, 8, 16, QLatin1Char('0'));
}

} // namespace

QString peerText(const QString &text)
{
    QString shown;
    // Where the shown text may be cut: after the last whole piece that fits.
    int cut = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        uint codePoint = c.unicode();
        int units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (needsEscape(codePoint))
            shown += escaped(codePoint);
        else
            shown += text.mid(i, units);
        i += units - 1;
        if (shown.size() <= MAX_SHOWN)
            cut = shown.size();
        // One character more than the bound is shown whole, so that a cut text stays as it is.
        if (shown.size() > MAX_SHOWN + 1) {
            shown.truncate(cut);
            shown += QChar(0x2026);
            return shown;
        }
    }
    return shown;
}

} // namespace Internal
} // namespace Tavorin
