#pragma once

#include "core/Redaction.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <mutex>
#include <optional>
#include <type_traits>

// The process-wide logger. Lines go to standard output when their level is active and, at the
// cli level only, are appended to ~/.config/karstwell/last_session.log once that file is prepared.
// Every line is redacted on its way out (see redacted()), whoever logged it.
class Log
{
public:
    enum class Verbosity : int { always = 0, error = 1, warning = 2, info = 3, performance = 4, cli = 5 };

    static std::optional<Verbosity> verbosityFromRaw(int raw);

    static Log& shared();

    template <typename T> static void err(const T& item) { shared().print(Verbosity::error, "[E] ", describe(item)); }
    template <typename T> static void warn(const T& item) { shared().print(Verbosity::warning, "[W] ", describe(item)); }
    template <typename T> static void info(const T& item) { shared().print(Verbosity::info, "", describe(item)); }
    template <typename T> static void perf(const T& item) { shared().print(Verbosity::performance, "[P] ", describe(item)); }
    static void separator(Verbosity as);
    void line(const QString& text);

    Verbosity verbosity() const;
    void setVerbosity(Verbosity v);
    bool isActive(Verbosity level) const;
    static bool isCli() { return shared().verbosity() == Verbosity::cli; }

    void prepareLogFile();

    // The text with every credential it holds replaced by "***" (see core/Redaction.h), its lines
    // read in order.
    static QString redacted(const QString& text);

    // Streamed output logged line by line: pieces are kept until their line is complete, so a
    // credential split across two pieces is redacted whole, and a value opened on one line (an
    // auth JSON printed over several) is held over the next. What is left is logged by flush()
    // (and when the buffer ends).
    class LineBuffer
    {
    public:
        LineBuffer(Verbosity level, const char* prefix) : m_level(level), m_prefix(prefix) {}
        ~LineBuffer() { flush(); }
        LineBuffer(const LineBuffer&) = delete;
        LineBuffer& operator=(const LineBuffer&) = delete;
        void add(const QString& piece);
        void flush();

    private:
        Verbosity m_level;
        const char* m_prefix;
        std::mutex m_lock;
        QString m_pending;
        Redaction m_redaction;
    };

    const QString logFilePath = QStringLiteral("~/.config/karstwell/last_session.log");

    // For tests: back to the state of a new logger.
    void resetForTesting();

    // For tests: collects every line printed while it lives, from any thread, besides printing
    // it. Captures nest; each one sees the lines of its own lifetime.
    class Capture
    {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        QStringList lines() const;
        // Whether some printed line contains the text.
        bool contains(const QString& text) const;

    private:
        friend class Log;
        void add(const QString& line);
        mutable std::mutex m_lock;
        QStringList m_lines;
        Capture* m_previous = nullptr;
    };

private:
    Log() = default;

    template <typename T> static QString describe(const T& item)
    {
        if constexpr (std::is_convertible_v<T, QString>) {
            return QString(item);
        } else if constexpr (std::is_arithmetic_v<T>) {
            return QString::number(item);
        } else {
            QString s;
            QTextStream(&s) << item;
            return s;
        }
    }

    void print(Verbosity level, const char* prefix, const QString& text);
    void printRedacted(Verbosity level, const char* prefix, const QString& text);
    void write(const QByteArray& bytes); // state lock held
    void closeLogFile();                 // state lock held

    mutable std::mutex m_lock;
    std::mutex m_captureLock;
    Capture* m_capture = nullptr;
    Verbosity m_verbosity = Verbosity::warning;
    int m_logFd = -1; // the session log, open for appending once prepared
};
