#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kwtest {

// A piece of command output that holds credentials, and what may be shown of it.
struct CredentialForm
{
    QString output;     // as the tool printed it (one line or several, without a final line break)
    QStringList secrets; // none of these, nor any four characters in a row of them, may be shown
    QString redacted;   // what the log and the consoles show
};

// Every form of credential the redaction knows, one line or several.
const QList<CredentialForm>& credentialForms();

// The part of a secret that `shown` gives away, empty when none: the first four characters in a
// row of a secret that appear in `shown` (and not in the form's redacted text, where they may
// stand for something else).
QString leakedPart(const CredentialForm& form, const QString& shown);

// Cuts the output (followed by "\nnext line\n") in two at every place and hands both pieces to
// `feed`, which returns what was shown after each piece; fails the test, naming the form and the
// cut, when a state shown gives a secret away. `expected` is what the last state must be for
// each form.
void expectNoLeakAtEveryCut(const std::function<QStringList(const QString& first, const QString& second)>& feed,
                            const std::function<QString(const CredentialForm&)>& expected);

} // namespace kwtest
