#pragma once

#include <QString>
#include <QWidget>

// The php.ini limits of the status menu: memory_limit, post_max_size and upload_max_filesize
// side by side with a button that opens the php.ini editor; a warning with instructions instead
// when none of the three could be read.
class StatsView : public QWidget
{
    Q_OBJECT
public:
    StatsView(const QString& memoryLimit, const QString& maxPostSize, const QString& maxUploadSize,
              QWidget* parent = nullptr);

    // All three values unreadable.
    static bool isLimitsError(const QString& memoryLimit, const QString& maxPostSize,
                              const QString& maxUploadSize);
    // The settings button: closes the menu, then opens the editor.
    static void openEditor();
};
