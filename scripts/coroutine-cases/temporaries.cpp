// Cases for scripts/check-coroutines.sh: a line that ends in the comment "finding" must be
// reported, every other line must not. Never compiled.
QCoro::Task<int> bad(Fs* fs, QString path, Shell* shell)
{
    const QString text = co_await runBlocking([fs, path] { return fs->read(path); }); // finding
    co_await runBlocking([&] { // finding
        fs->touch(path);
    });
    co_await runBlocking( // (reported on the line of the co_await) finding
        [this, path]() mutable { return work(path); });
    list.append(co_await shell->pipe(QStringLiteral("two"))); // finding
    use(1, co_await shell->pipe(path)); // finding
    const QString s = QString(co_await shell->pipe(path)); // finding
    const auto n = std::max(1, (co_await count())); // finding
    outcome->value.emplace(co_await std::move(task)); // finding
    const int size = (co_await shell->attach(path)).output.size(); // finding
    const int left = (co_await shell->attach(path))->size(); // finding
    const int v = std::vector<int>(co_await sizes()).size(); // finding
    co_return std::move(co_await f()); // finding
}

QCoro::Task<int> good(Fs* fs, QString path, Shell* shell)
{
    auto work = [fs, path] { return fs->read(path); };
    const QString text = co_await runBlocking(std::move(work));
    co_await runBlocking([] { return 1; });
    if (co_await shell->isInstalled())
        co_return 1;
    while (!(co_await shell->ready()))
        co_await delay(0.1);
    for (const auto& line : co_await shell->lines())
        use(line);
    const auto piped = co_await shell->pipe(QStringLiteral("two"));
    list.append(piped);
    const int count = static_cast<int>(co_await shell->count());
    co_await shell->pipe(items[index]);
    co_await tasks[i];
    const auto answer = co_await shell->pipe(path).then([](int x) { return x; });
    co_await when([] { return true; }, "[x] { co_await f(co_await g) }");
    QObject::connect(button, &Button::clicked, this, [this, path]() -> QCoro::Task<> {
        co_await open(path);
    });
    co_return co_await shell->count() + 1;
}
