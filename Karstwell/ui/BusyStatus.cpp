/*
 * Applies an update on the status's own thread, directly or queued; a queued one does nothing if
 * the status is gone by then.
 */
#include "ui/BusyStatus.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

void BusyStatus::post(bool busy, const QString& title, const QString& description)
{
    auto apply = [self = QPointer<BusyStatus>(this), busy, title, description] {
        if (!self)
            return;
        // Three setters mean three change signals, the first while the old title is still in
        // place.
        self->setBusy(busy);
        self->setTitle(title);
        self->setDescription(description);
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}
