// karstwell:// URL commands: a message from a later start of the program, or a URL the desktop
// hands over, down to the rows it runs. An accepted message is one valid karstwell: URL with no
// space or line break. Only rows whose command begins the URL's text after "karstwell://" run,
// each at most once, and each gets the last non-empty "/"-separated piece of that text.
#include "fuzz/support/FuzzSupport.h"

#include "app/InterApp.h"

#include <QStringList>

namespace {

void checkUrl(const QUrl& url, const QString& input)
{
    const QString prefix = QStringLiteral("karstwell://");
    const QString sent = url.toString(QUrl::FullyEncoded);
    const QString command = InterApp::commandOf(url);
    const QString detail = input + QStringLiteral("\n-- sent: ") + sent + QStringLiteral("\n-- command: ") + command;
    const QString after = sent.startsWith(prefix) ? sent.mid(prefix.size()) : sent;
    const QStringList pieces = after.split(u'/', Qt::SkipEmptyParts);
    const QString lastPiece = pieces.isEmpty() ? QString() : pieces.last();

    QList<InterApp::Action> rows = InterApp::actions();
    QStringList ran;
    for (InterApp::Action& row : rows) {
        const QString name = row.command;
        row.action = [&ran, name, lastPiece, detail](const QString& piece) {
            KW_FUZZ_REQUIRE(piece == lastPiece && !piece.contains(u'/'), detail + QStringLiteral("\n-- piece: ") + piece);
            ran << name;
        };
    }
    InterApp::dispatch(command, rows);
    for (const QString& name : ran)
        KW_FUZZ_REQUIRE(after.startsWith(name) && ran.count(name) == 1,
                        detail + QStringLiteral("\n-- ran: ") + name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message = kwfuzz::bytes(data, size);
    const QString text = kwfuzz::text(data, size);
    if (const auto url = InterApp::urlOfMessage(message)) {
        const QString trimmed = text.trimmed();
        KW_FUZZ_REQUIRE(url->isValid() && url->scheme() == QStringLiteral("karstwell") &&
                            !trimmed.contains(u' ') && !trimmed.contains(u'\n'),
                        text);
        checkUrl(*url, text);
    }
    // The desktop's form: whatever follows the scheme, read leniently.
    const QUrl lenient(QStringLiteral("karstwell://") + text);
    if (lenient.isValid())
        checkUrl(lenient, text);
    return 0;
}
