// Starts a window program and watches it from the X server's side: when its top-level window is
// mapped, when the window first shows more than one colour (its first drawn frame), and, after a
// few idle seconds, its resident memory and thread count. Prints one line:
//   mapped_ms first_frame_ms rss_kb threads
// Usage: first-frame-probe IDLE_SECONDS PROGRAM [ARGS…]   (DISPLAY names the server)
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleepMs(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

// Errors on a window that went away while it was polled are not fatal.
static int ignoreErrors(Display *dpy, XErrorEvent *ev) {
    (void)dpy;
    (void)ev;
    return 0;
}

// The first top-level window mapped that is not a popup and is at least 200 pixels wide.
static Window waitForMap(Display *dpy, pid_t child, double deadline) {
    while (nowMs() < deadline) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type != MapNotify || ev.xmap.override_redirect)
                continue;
            XWindowAttributes attr;
            if (XGetWindowAttributes(dpy, ev.xmap.window, &attr) && attr.width >= 200)
                return ev.xmap.window;
        }
        if (waitpid(child, NULL, WNOHANG) == child)
            return 0;
        sleepMs(1);
    }
    return 0;
}

// Whether the window shows more than one colour. A frame reaches the window whole, so a few rows
// across it tell: reading them costs the X server far less than the whole window would, and the
// probe takes little of the processor it measures on.
static int drawn(Display *dpy, Window win) {
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy, win, &attr) || attr.map_state != IsViewable)
        return 0;
    int found = 0;
    unsigned long first = 0;
    for (int row = 1; row < 16 && !found; ++row) {
        XImage *img = XGetImage(dpy, win, 0, attr.height * row / 16, (unsigned)attr.width, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0;
        if (row == 1)
            first = XGetPixel(img, 0, 0);
        for (int x = 0; x < img->width; ++x)
            if (XGetPixel(img, x, 0) != first) {
                found = 1;
                break;
            }
        XDestroyImage(img);
    }
    return found;
}

// "VmRSS:" and "Threads:" of /proc/PID/status.
static void readStatus(pid_t pid, long *rssKb, long *threads) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    *rssKb = *threads = -1;
    if (!f)
        return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        sscanf(line, "VmRSS: %ld", rssKb);
        sscanf(line, "Threads: %ld", threads);
    }
    fclose(f);
}

// Asks the window to close as the window manager's close button does, so that the program ends
// the way it does for a user (and writes what it keeps on disk); killed if it lingers.
static void closeAndReap(Display *dpy, Window win, pid_t child) {
    if (win) {
        XEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, win, False, NoEventMask, &ev);
        XFlush(dpy);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(child, NULL, WNOHANG) == child)
                return;
            sleepMs(10);
        }
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s IDLE_SECONDS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int idleSeconds = atoi(argv[1]);
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 1;
    const Window win = waitForMap(dpy, child, start + 60000);
    const double mapped = nowMs() - start;
    if (win) {
        double frame = -1;
        while (nowMs() < start + 60000) {
            if (drawn(dpy, win)) {
                frame = nowMs() - start;
                break;
            }
            sleepMs(5);
        }
        if (frame >= 0) {
            sleep((unsigned)idleSeconds);
            long rss, threads;
            readStatus(child, &rss, &threads);
            printf("%.0f %.0f %ld %ld\n", mapped, frame, rss, threads);
            status = 0;
        } else {
            fprintf(stderr, "the window never showed a frame\n");
        }
    } else {
        fprintf(stderr, "no window was mapped\n");
    }
    closeAndReap(dpy, win, child);
    XCloseDisplay(dpy);
    return status;
}
