/*
 * Turns macOS key codes and modifier masks into X11 key grabs and signals when a grabbed
 * combination is pressed. The X libraries are loaded at run time, and the connection's socket is
 * then watched by the Qt event loop. A grab translates the key, claims it on the root window and
 * records it under its identifier; incoming presses are matched against those records. Where no
 * connection can be made, the shared grabber is one that refuses every grab. An in-memory grabber
 * does the same bookkeeping without a server.
 */
#include "platform/GlobalKeyGrabber.h"

#include <QHash>
#include <QMap>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// The X client library and its key-symbol helper are opened the first time a grabber connects:
// most runs never set a shortcut, and a program start need not load and bind them.
struct Xcb
{
// A function named here gets both a member pointer and a lookup in libxcb. One exported by the
// key-symbol library belongs in the second list, since each list is resolved from a single
// library.
#define KW_XCB_FUNCTIONS(F)                                                                                    \
    F(xcb_connect) F(xcb_connection_has_error) F(xcb_disconnect) F(xcb_grab_key_checked) F(xcb_request_check) \
    F(xcb_ungrab_key) F(xcb_flush) F(xcb_setup_roots_iterator) F(xcb_get_setup) F(xcb_get_file_descriptor)    \
    F(xcb_poll_for_event) F(xcb_ungrab_keyboard_checked)
#define KW_XCB_KEYSYM_FUNCTIONS(F) F(xcb_key_symbols_alloc) F(xcb_key_symbols_free) F(xcb_key_symbols_get_keycode)
// The `::` is needed because the member has the same name as the function. decltype takes just the
// type from the header, so nothing has to be linked.
#define KW_XCB_POINTER(name) decltype(&::name) name = nullptr;
    KW_XCB_FUNCTIONS(KW_XCB_POINTER)
    KW_XCB_KEYSYM_FUNCTIONS(KW_XCB_POINTER)
#undef KW_XCB_POINTER

    // The functions, or nullptr when either library or one of its functions is missing.
    static const Xcb* load()
    {
        // Runs once, so a failed load is remembered too and later calls return nullptr without
        // trying again. After a successful load the libraries stay open, which keeps the pointers
        // valid.
        static const Xcb* loaded = [] () -> const Xcb* {
            void* client = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
            // Stays null when the client library failed to open, so the one check below covers
            // both.
            void* keysyms = client ? ::dlopen("libxcb-keysyms.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
            if (!keysyms)
                return nullptr;
            auto* xcb = new Xcb;
            bool complete = true;
#define KW_XCB_RESOLVE(library, name)                                                   \
    xcb->name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));           \
    complete = complete && xcb->name;
#define KW_XCB_FROM_CLIENT(name) KW_XCB_RESOLVE(client, name)
#define KW_XCB_FROM_KEYSYMS(name) KW_XCB_RESOLVE(keysyms, name)
            KW_XCB_FUNCTIONS(KW_XCB_FROM_CLIENT)
            KW_XCB_KEYSYM_FUNCTIONS(KW_XCB_FROM_KEYSYMS)
#undef KW_XCB_FROM_KEYSYMS
#undef KW_XCB_FROM_CLIENT
#undef KW_XCB_RESOLVE
            if (!complete) {
                delete xcb;
                return nullptr;
            }
            return xcb;
        }();
        return loaded;
    }
#undef KW_XCB_KEYSYM_FUNCTIONS
#undef KW_XCB_FUNCTIONS
};

// From macOS virtual key codes to X11 key symbols.
quint32 keysymFor(quint32 keyCode)
{
    // The position in `letters` is the key code: 'a' is 0 and 'b' is 11, while '?' fills place 10,
    // which gets no entry. Printable characters serve as their own key symbols, so 'a' maps to
    // 0x61.
    static const QHash<quint32, quint32> table = [] {
        QHash<quint32, quint32> t;
        const char* letters = "asdfhgzxcv?bqweryt";
        for (quint32 i = 0; letters[i]; ++i)
            if (letters[i] != '?')
                t.insert(i, quint32(letters[i]));
        const QList<QPair<quint32, char>> rest = {
            {0x12, '1'}, {0x13, '2'}, {0x14, '3'}, {0x15, '4'}, {0x16, '6'}, {0x17, '5'}, {0x18, '='},
            {0x19, '9'}, {0x1A, '7'}, {0x1B, '-'}, {0x1C, '8'}, {0x1D, '0'}, {0x1E, ']'}, {0x1F, 'o'},
            {0x20, 'u'}, {0x21, '['}, {0x22, 'i'}, {0x23, 'p'}, {0x25, 'l'}, {0x26, 'j'}, {0x27, '\''},
            {0x28, 'k'}, {0x29, ';'}, {0x2A, '\\'}, {0x2B, ','}, {0x2C, '/'}, {0x2D, 'n'}, {0x2E, 'm'},
            {0x2F, '.'}, {0x31, ' '}, {0x32, '`'}};
        for (const auto& [code, c] : rest)
            t.insert(code, quint32(c));
        t.insert(0x24, 0xff0d); // return
        t.insert(0x30, 0xff09); // tab
        t.insert(0x33, 0xff08); // delete (backspace)
        t.insert(0x35, 0xff1b); // escape
        const QList<QPair<quint32, int>> functionKeys = {{0x7A, 1}, {0x78, 2}, {0x63, 3}, {0x76, 4},
                                                         {0x60, 5}, {0x61, 6}, {0x62, 7}, {0x64, 8},
                                                         {0x65, 9}, {0x6D, 10}, {0x67, 11}, {0x6F, 12}};
        // Function key symbols are consecutive from F1 at 0xffbe: code 0x60 is F5, giving 0xffbe +
        // 4 = 0xffc2.
        for (const auto& [code, n] : functionKeys)
            t.insert(code, 0xffbe + quint32(n - 1));
        return t;
    }();
    // 0 means no counterpart. Callers must test this result and not the key code, because code 0
    // is the letter 'a'.
    return table.value(keyCode, 0);
}

// Bits other than the four tested are dropped. For example, 768 (command and shift) gives 64 | 1 =
// 65.
quint16 xModifiers(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & 256)
        mask |= XCB_MOD_MASK_4; // command: the Super key
    if (modifiers & 512)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 2048)
        mask |= XCB_MOD_MASK_1; // option: Alt
    if (modifiers & 4096)
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

// Caps Lock and Num Lock must not stop a shortcut, so each grab covers their four states.
const quint16 lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Gives shared() an object to return where X11 cannot be reached, so callers get an error code
// instead of having to test for null.
class RefusingKeyGrabber : public GlobalKeyGrabber
{
public:
    int grab(quint32, quint32, quint32) override { return unavailable; }
    void release(quint32) override {}
};

class XcbKeyGrabber : public GlobalKeyGrabber
{
public:
    static XcbKeyGrabber* connect(const QByteArray& display)
    {
        // xcb_connect would fall back to the DISPLAY variable for an empty name, so that case is
        // turned away first.
        if (display.isEmpty())
            return nullptr;
        const Xcb* xcb = Xcb::load();
        if (!xcb)
            return nullptr;
        xcb_connection_t* connection = xcb->xcb_connect(display.constData(), nullptr);
        // xcb_connect reports failure through a connection in an error state, which still has to
        // be released with xcb_disconnect.
        if (!connection || xcb->xcb_connection_has_error(connection)) {
            if (connection)
                xcb->xcb_disconnect(connection);
            return nullptr;
        }
        return new XcbKeyGrabber(*xcb, connection);
    }

    ~XcbKeyGrabber() override
    {
        // The symbol table was allocated on this connection, so it goes first. Closing the
        // connection makes the server drop the grabs it still holds.
        m_xcb->xcb_key_symbols_free(m_symbols);
        m_xcb->xcb_disconnect(m_connection);
    }

    int grab(quint32 id, quint32 keyCode, quint32 modifiers) override
    {
        const quint32 keysym = keysymFor(keyCode);
        if (!keysym)
            return unknownKey;
        xcb_keycode_t* codes = m_xcb->xcb_key_symbols_get_keycode(m_symbols, keysym);
        // The list ends with XCB_NO_SYMBOL, so finding that in first place means no key of the
        // layout produces the symbol. The array is ours to free on both paths.
        if (!codes || codes[0] == XCB_NO_SYMBOL) {
            std::free(codes);
            return unknownKey;
        }
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        const quint16 mask = xModifiers(modifiers);
        bool refused = false;
        // Each variant is a separate grab that the server can refuse on its own. xcb_request_check
        // waits for the answer, and one refusal fails the whole call.
        for (quint16 variant : lockVariants) {
            xcb_void_cookie_t cookie = m_xcb->xcb_grab_key_checked(m_connection, 1, m_root, mask | variant, code,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = m_xcb->xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Some variants may have succeeded before or after the refused one, so all four are
            // given back; ungrabbing one that another client holds has no effect on it.
            for (quint16 variant : lockVariants)
                m_xcb->xcb_ungrab_key(m_connection, code, m_root, mask | variant);
            m_xcb->xcb_flush(m_connection);
            return alreadyTaken;
        }
        m_xcb->xcb_flush(m_connection);
        m_grabs.insert(id, {code, mask});
        return ok;
    }

    void release(quint32 id) override
    {
        // An unknown identifier yields a default Grab whose code is 0, which no real key has, as
        // X11 key codes start at 8.
        const auto grab = m_grabs.take(id);
        if (!grab.code)
            return;
        for (quint16 variant : lockVariants)
            m_xcb->xcb_ungrab_key(m_connection, grab.code, m_root, grab.mask | variant);
        m_xcb->xcb_flush(m_connection);
    }

private:
    struct Grab
    {
        xcb_keycode_t code = 0;
        // Holds no lock bits, so readEvents can compare it directly with the reduced state of a
        // press.
        quint16 mask = 0;
    };

    XcbKeyGrabber(const Xcb& xcb, xcb_connection_t* connection) : m_xcb(&xcb), m_connection(connection)
    {
        // Grabbing on the root window makes the shortcut work whichever window has the focus. The
        // root of the first screen is used.
        m_root = m_xcb->xcb_setup_roots_iterator(m_xcb->xcb_get_setup(connection)).data->root;
        m_symbols = m_xcb->xcb_key_symbols_alloc(connection);
        m_notifier = new QSocketNotifier(m_xcb->xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }

    void readEvents()
    {
        // One readiness notice can cover several events, so the queue is read until it is empty.
        while (xcb_generic_event_t* event = m_xcb->xcb_poll_for_event(m_connection)) {
            // The top bit of the type marks events sent by another client and is cleared before
            // comparing.
            if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                // With Caps Lock on, command and shift arrive as 64 + 1 + 2 = 67; clearing the
                // lock bits leaves 65, the recorded mask.
                const quint16 state = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
                // Identifiers are collected before any signal goes out, because a slot may call
                // grab or release and change m_grabs during the iteration.
                QList<quint32> ids;
                for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
                    if (it->code == press->detail && it->mask == state)
                        ids.append(it.key());
                // The press made the server give this connection the whole keyboard until the
                // key goes up. Whatever the shortcut opens (a menu) must be able to take the
                // keyboard and the pointer for itself, so the grab ends first, and the server
                // has done so before anyone hears of the press.
                if (!ids.isEmpty()) {
                    xcb_void_cookie_t ungrab = m_xcb->xcb_ungrab_keyboard_checked(m_connection, XCB_CURRENT_TIME);
                    std::free(m_xcb->xcb_request_check(m_connection, ungrab));
                }
                for (quint32 id : ids)
                    Q_EMIT pressed(id);
            }
            std::free(event);
        }
    }

    const Xcb* m_xcb;
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QMap<quint32, Grab> m_grabs;
};

// Returns the slot by reference so that shared() can read it and setSharedForTesting() can write
// it.
GlobalKeyGrabber*& overrideSlot()
{
    static GlobalKeyGrabber* grabber = nullptr;
    return grabber;
}

} // namespace

GlobalKeyGrabber& GlobalKeyGrabber::shared()
{
    // Checked on each call, so a replacement takes effect even after the system grabber was built.
    // That one is created on first need, and DISPLAY is not read again afterwards.
    if (GlobalKeyGrabber* replacement = overrideSlot())
        return *replacement;
    static GlobalKeyGrabber* system = [] () -> GlobalKeyGrabber* {
        if (GlobalKeyGrabber* x11 = XcbKeyGrabber::connect(qgetenv("DISPLAY")))
            return x11;
        return new RefusingKeyGrabber();
    }();
    return *system;
}

// Each call opens a new connection, owned by the caller through the returned pointer.
std::unique_ptr<GlobalKeyGrabber> GlobalKeyGrabber::forDisplay(const QString& display)
{
    return std::unique_ptr<GlobalKeyGrabber>(XcbKeyGrabber::connect(display.toLocal8Bit()));
}

// Ownership stays with the caller, who must keep the grabber alive until the slot is changed.
void GlobalKeyGrabber::setSharedForTesting(GlobalKeyGrabber* grabber)
{
    overrideSlot() = grabber;
}

// The call is logged before the checks, so refused grabs appear in `calls` too. Repeating a held
// combination is refused even under the same identifier.
int InMemoryKeyGrabber::grab(quint32 id, quint32 keyCode, quint32 modifiers)
{
    calls.append(QStringLiteral("grab %1").arg(id));
    if (taken.contains(qMakePair(keyCode, modifiers)))
        return alreadyTaken;
    for (const Grab& grab : grabs)
        if (grab.keyCode == keyCode && grab.modifiers == modifiers)
            return alreadyTaken;
    grabs.insert(id, {keyCode, modifiers});
    return ok;
}

void InMemoryKeyGrabber::release(quint32 id)
{
    calls.append(QStringLiteral("release %1").arg(id));
    grabs.remove(id);
}

// Matches the modifiers exactly; a combination listed in `taken` but not grabbed emits nothing.
void InMemoryKeyGrabber::press(quint32 keyCode, quint32 modifiers)
{
    for (auto it = grabs.cbegin(); it != grabs.cend(); ++it)
        if (it->keyCode == keyCode && it->modifiers == modifiers)
            Q_EMIT pressed(it.key());
}
