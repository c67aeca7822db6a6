#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

// Lets go of a long list on the main thread a share at a time, a few milliseconds of freeing per
// turn of the event loop, from its end: thousands of sites or rows take as long to free as to make,
// and freed in one go they would stall the interface for a frame or more. (Freed on another thread,
// the strings they share with what is still shown would make both threads wait on the same
// memory.) A list whose elements someone else still holds frees little, and goes the same way.
// Without a context, or once it is gone, what is left goes at once.
template <typename T> void releaseInShares(QList<T> list, QObject* context = QCoreApplication::instance())
{
    if (list.isEmpty())
        return;
    if (!context || !list.isDetached())
        return; // nothing to free here, or nobody to do it later
    struct Share
    {
        static void run(const std::shared_ptr<QList<T>>& held, const QPointer<QObject>& context)
        {
            QElapsedTimer share;
            share.start();
            while (!held->isEmpty()) {
                held->resize(std::max<qsizetype>(0, held->size() - 64));
                if (share.elapsed() >= 4)
                    break;
            }
            if (!held->isEmpty() && context)
                QTimer::singleShot(0, context, [held, context] { run(held, context); });
        }
    };
    auto held = std::make_shared<QList<T>>(std::move(list));
    const QPointer<QObject> guard(context);
    QTimer::singleShot(0, context, [held, guard] { Share::run(held, guard); });
}
