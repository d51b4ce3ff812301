#pragma once

#include <QString>

namespace lmrk::text {

// A text field of exactly Width characters: assigning keeps the first Width characters,
// left-aligned, and pads with spaces. A field never assigned reads as Width spaces.
template <int Width>
class FixedText
{
public:
    static constexpr int width = Width;

    FixedText() : m_text(Width, QLatin1Char(' ')) {}
    explicit FixedText(const QString &text) { assign(text); }

    FixedText &operator=(const QString &text) { assign(text); return *this; }

    const QString &text() const { return m_text; }

private:
    void assign(const QString &text) { m_text = text.left(Width).leftJustified(Width, QLatin1Char(' ')); }

    QString m_text;
};

} // namespace lmrk::text
