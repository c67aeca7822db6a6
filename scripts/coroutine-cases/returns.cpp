// Cases for scripts/check-coroutines.sh: a line that ends in the comment "finding" must be
// reported, every other line must not. Never compiled.
QCoro::Task<int> bad(Shell* shell)
{
    try {
        const int n = co_await shell->count();
        if (n > 2)
            co_return n; // finding
        co_return 0; /* finding */
    } catch (const Error&) {
        co_return -1;
    }
}

QCoro::Task<int> nested(Shell* shell)
{
    try {
        try {
            co_await shell->count();
        } catch (...) {
            co_return 1; // finding
        }
    } catch (...) {
    }
    co_return 0;
}

QCoro::Task<int> good(Shell* shell)
{
    int n = 0;
    try {
        n = co_await shell->count();
    } catch (const Error&) {
        co_return -1;
    }
    try {
        auto later = [shell]() -> QCoro::Task<int> { co_return co_await shell->count(); };
        tasks.push_back(later());
        // co_return inside a comment does not count, nor "co_return" in a string
        log("co_return");
    } catch (...) {
    }
    co_return n;
}
