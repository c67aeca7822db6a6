#pragma once

#include <QString>
#include <QStringList>

// One single-quoted shell word that stands for exactly the given text, whatever it holds
// (quotes, $, back quotes, spaces, line breaks, or nothing at all).
QString shellQuote(const QString& text);
// Each argument quoted, joined by single spaces.
QString shellQuoteAll(const QStringList& words);
