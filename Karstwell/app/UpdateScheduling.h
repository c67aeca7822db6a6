#pragma once

#include <QCoroTask>
#include <memory>

// What the start-up sequence asks of the update machinery: the scheduled check after launch, and
// the look for a self-update that finished before this launch. The update code installs its
// implementation once, before the start-up sequence runs; without one both steps only log.
class UpdateScheduling
{
public:
    virtual ~UpdateScheduling() = default;

    // Runs the update check when one is due (the whole check, alerts included).
    virtual QCoro::Task<> performScheduledCheck() = 0;
    // Finds the marker a finished self-update leaves, clears the remnants and tells the user.
    virtual void checkIfUpdateWasPerformed() = 0;

    static void install(std::shared_ptr<UpdateScheduling> scheduling);
    // The installed implementation, or nothing.
    static std::shared_ptr<UpdateScheduling> installed();
};
