#pragma once

#include <QByteArray>
#include <QString>

// One stream of one streamed shell run, decoded as it arrives. A read may end in the middle of
// a multi-byte UTF-8 character; those bytes wait in `pending` until the next read completes them.
struct ShellOutputBuffer
{
    QString contents; // all text decoded so far, when `keep`
    bool keep = true; // false: each read's text is only returned, not added to `contents`
    bool closed = false; // the end of the stream has been read
    QByteArray pending; // at most the start of one incomplete UTF-8 sequence

    // Adds one read (empty data: the end of the stream) and returns the text it completed.
    // Invalid sequences become U+FFFD; at the end an incomplete rest is decoded as well. `data`
    // may lie in a buffer that the next read reuses: nothing of it is kept by reference.
    QString append(const QByteArray& data);
};
