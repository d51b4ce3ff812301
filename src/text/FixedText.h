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

    // Every blank field shares one text: a store grows by a blank entry per line read.
    FixedText() : m_text(blank()) {}
    explicit FixedText(const QString &text) { assign(text); }

    FixedText &operator=(const QString &text) { assign(text); return *this; }

    const QString &text() const { return m_text; }

private:
    static const QString &blank()
    {
        static const QString spaces(Width, QLatin1Char(' '));
        return spaces;
    }

    void assign(const QString &text) { m_text = text.left(Width).leftJustified(Width, QLatin1Char(' ')); }

    QString m_text;
};

} // namespace lmrk::text
