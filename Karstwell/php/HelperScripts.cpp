/*
 * Passes the rewrite on to PhpHelper when its header is found at compile time; otherwise the task
 * finishes without writing and availability reads false.
 */
#include "php/HelperScripts.h"

#if __has_include("php/PhpHelper.h")
#include "php/PhpHelper.h"
#define KW_HAS_PHP_HELPER 1
#else
#define KW_HAS_PHP_HELPER 0
#endif

QCoro::Task<> rewriteHelperScripts(Container* container, QSet<QString> installedVersions)
{
#if KW_HAS_PHP_HELPER
    co_await PhpHelper::generate(container, std::move(installedVersions));
#else
    (void)container;
    (void)installedVersions;
    co_return;
#endif
}

bool helperScriptsAvailable()
{
    return KW_HAS_PHP_HELPER;
}
