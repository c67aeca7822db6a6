#pragma once

#include <QObject>
#include <QString>

// Whether a long operation runs in a window and what its overlay says meanwhile. Every write
// announces a change, also one that writes the value already there.
class BusyStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
public:
    BusyStatus(bool busy, QString title, QString description, QObject* parent = nullptr)
        : QObject(parent), m_busy(busy), m_title(std::move(title)), m_description(std::move(description))
    {
    }

    bool busy() const { return m_busy; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }

    void setBusy(bool busy)
    {
        m_busy = busy;
        Q_EMIT changed();
    }
    void setTitle(const QString& title)
    {
        m_title = title;
        Q_EMIT changed();
    }
    void setDescription(const QString& description)
    {
        m_description = description;
        Q_EMIT changed();
    }
    // From any thread: the change is made on the status's own thread.
    void post(bool busy, const QString& title, const QString& description);

Q_SIGNALS:
    // Every write, compared with nothing: the new value is already in place.
    void changed();

private:
    bool m_busy;
    QString m_title;
    QString m_description;
};
