#include "php/ini/IniFileEditQueue.h"

#include "core/process/QuitHold.h"

#include <QFileInfo>
#include <QHash>
#include <exception>

namespace {

struct Pending
{
    quint64 serial = 0;
    std::shared_ptr<QCoro::Task<>> task;
};

QHash<QString, Pending>& pendingEdits()
{
    static QHash<QString, Pending> edits;
    return edits;
}

quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

QCoro::Task<> runAfter(std::shared_ptr<QCoro::Task<>> previous, IniFileEditQueue::Edit edit, QString path,
                       quint64 serial)
{
    // A change the user made (an extension, a limit) is written before the program quits.
    const QuitHold writing(QStringLiteral("quit.waits_for.ini_write"), QFileInfo(path).fileName());
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
            // The previous edit's caller hears of its failure; this edit runs regardless.
        }
    }
    std::exception_ptr error;
    try {
        co_await edit();
    } catch (...) {
        error = std::current_exception();
    }
    auto& edits = pendingEdits();
    const auto it = edits.constFind(path);
    if (it != edits.cend() && it->serial == serial)
        edits.remove(path);
    if (error)
        std::rethrow_exception(error);
}

} // namespace

std::shared_ptr<QCoro::Task<>> IniFileEditQueue::enqueue(const QString& filePath, Edit edit)
{
    // Keyed by the file itself: a link and its target are one file and share one line of edits.
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    const QString path = canonical.isEmpty() ? filePath : canonical;
    auto& edits = pendingEdits();
    std::shared_ptr<QCoro::Task<>> previous = edits.value(path).task;
    const quint64 serial = nextSerial();
    auto task = std::make_shared<QCoro::Task<>>(runAfter(std::move(previous), std::move(edit), path, serial));
    // An edit that ended at once (it failed before its first pause) has nothing to hold back.
    if (!task->isReady())
        edits.insert(path, Pending{serial, task});
    return task;
}

QCoro::Task<> IniFileEditQueue::nothing()
{
    co_return;
}

qsizetype IniFileEditQueue::pendingCount()
{
    return pendingEdits().size();
}

void IniFileEditQueue::resetForTesting()
{
    pendingEdits().clear();
}
