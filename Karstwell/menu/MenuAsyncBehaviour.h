#pragma once

// The follow-ups a piece of asynchronous menu work asks for once it ends.
enum class MenuAsyncBehaviour
{
    setsBusyUI,
    reloadsPhpInstallation,
    updatesMenuBarContents,
    broadcastServicesUpdate
};
