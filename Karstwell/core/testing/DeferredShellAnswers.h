#pragma once

#include "core/testing/BatchFakeShellOutput.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>
#include <optional>
#include <utility>

// Scripted shell answers held as the JSON text of each, by its line, and decoded one at a time
// when the shell first asks for that line. A machine description holds far more answers than a
// start asks for; cutting the text into answers is a fraction of decoding them all.
class DeferredShellAnswers
{
public:
    // The members of a JSON object's text. Nothing unless the text is one object whose members
    // this reader tells apart without doubt: each key once, and only blanks around the object.
    // The values are checked only when decoded.
    static std::optional<DeferredShellAnswers> cut(QByteArrayView objectText);

    bool contains(const QString& line) const { return m_spans.contains(line); }
    qsizetype size() const { return m_spans.size(); }
    QStringList lines() const { return m_spans.keys(); }

    // The answer for a line, as the whole document's reading would have given it; nothing when
    // the line has none. Throws TestableConfigurationError (at "shellOutput.<line>") when its text
    // breaks a rule.
    std::optional<BatchFakeShellOutput> decode(const QString& line) const;
    // Every answer decoded; throws as decode does for the first that breaks a rule.
    QHash<QString, BatchFakeShellOutput> decodeAll() const;
    // The answer's JSON value; undefined when the line has none or its text is no JSON.
    QJsonValue jsonValue(const QString& line) const;

    bool operator==(const DeferredShellAnswers& other) const;

private:
    QByteArrayView text(const QString& line) const;

    // The values' texts one after another, without the blanks between their tokens.
    QByteArray m_text;
    QHash<QString, std::pair<qsizetype, qsizetype>> m_spans;
};
