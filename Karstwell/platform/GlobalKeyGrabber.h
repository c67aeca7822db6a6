#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

// System-wide keyboard shortcuts. Key codes and modifier masks are given in the macOS form the
// stored preference uses (virtual key codes; command 256, shift 512, option 2048, control 4096);
// each implementation maps them to its own system.
class GlobalKeyGrabber : public QObject
{
    Q_OBJECT
public:
    // Results of grab.
    static constexpr int ok = 0;
    static constexpr int unavailable = -1;   // no system service for global keys here
    static constexpr int unknownKey = -2;    // the key code has no counterpart on this system
    static constexpr int alreadyTaken = -3;  // another program holds the combination

    ~GlobalKeyGrabber() override = default;

    // Asks the system to report the combination under the identifier; ok or an error above.
    virtual int grab(quint32 id, quint32 keyCode, quint32 modifiers) = 0;
    // Gives the combination under the identifier back; nothing happens for an unknown one.
    virtual void release(quint32 id) = 0;

    // The X11 grabber where the display is X11, else one that refuses every grab.
    static GlobalKeyGrabber& shared();
    // An X11 grabber of its own on the named display (":0"), or nullptr when it cannot connect.
    static std::unique_ptr<GlobalKeyGrabber> forDisplay(const QString& display);
    // For tests: another grabber (nullptr restores the system's).
    static void setSharedForTesting(GlobalKeyGrabber* grabber);

Q_SIGNALS:
    // A registered combination was pressed (on the main thread).
    void pressed(quint32 id);
};

// A grabber that remembers the grabs and presses keys on request; for tests.
class InMemoryKeyGrabber : public GlobalKeyGrabber
{
    Q_OBJECT
public:
    int grab(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void release(quint32 id) override;

    struct Grab
    {
        quint32 keyCode;
        quint32 modifiers;
    };
    QMap<quint32, Grab> grabs;
    QList<QString> calls; // "grab 1", "release 1", in order
    // Combinations that some other program holds.
    QList<QPair<quint32, quint32>> taken;
    // Presses the combination as the user would.
    void press(quint32 keyCode, quint32 modifiers);
};
