// first_paint_probe [options] -- PROGRAM [ARGS...]
//
// Starts PROGRAM and watches the X screen from outside until the start page's text is on it: the
// time from just before fork to the first screen grab that shows it is the program's start-up time.
// Knows nothing of the program, so the desktop program and its reference are timed the same way.
//
// The start page's muted text colour (#56514f, loader.css --muted) is drawn by both of its states,
// "Connecting to Glintmere…" and the offline detail line; grayscale-antialiased glyph stems give
// pixels of exactly that colour, which nothing else on the screen has (the X root, a web view not
// painted yet, GTK's window frame and the window buttons are all far from it).
//
// Options:
//   --interval-ms N   pause between the end of one grab and the start of the next (default 2)
//   --timeout-s N     give up after N seconds (default 30)
//   --min-pixels N    how many pixels of the text colour count as painted (default 20; the
//                     connecting line alone has about 36)
//   --shot FILE       write the grab that showed the page as a binary PPM
//   --trace           print every grab whose pixel counts changed (for checking the criterion);
//                     with --shot, each of those grabs is also written, as FILE.<ms>.ppm
//
// Prints to stdout, one line each, flushed at once:
//   pid <pid>                                       as soon as the program is started
//   paint_ms <ms> previous_ms <ms> grabs <n> pixels <count> grab_ms <median grab time>
//     paint_ms: the end of the first grab that showed the page; previous_ms: the start of the grab
//     before it, which did not. The page came up between the two.
//   no_paint <reason>                               (timeout, or the program ended first)
// and then waits for the program to end (the driver ends it), so it stays the program's parent.
// Exits 0 if the page was seen, 1 if not, 2 on a usage or X error.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char kTextRgb[3] = {0x56, 0x51, 0x4f};
// Full-coverage glyph pixels are exact; the slack allows one step of rounding and no more. The
// canvas draws the near-black ink over white at every alpha, and those greys (red, green and blue
// within 3 of each other) come as close as 2 to this colour, whose red and blue are 7 apart.
constexpr int kChannelSlack = 1;

struct Options {
  int interval_ms = 2;
  int timeout_s = 30;
  int min_pixels = 20;
  std::string shot;
  bool trace = false;
  char** program = nullptr;
};

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_ms(int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "first_paint_probe: %s\nusage: first_paint_probe [--interval-ms N] [--timeout-s N] "
               "[--min-pixels N] [--shot FILE] [--trace] -- PROGRAM [ARGS...]\n", why);
  std::exit(2);
}

int number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 1000000) usage("not a number");
  return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--") {
      if (i + 1 >= argc) usage("no program given");
      options.program = argv + i + 1;
      return options;
    }
    if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--interval-ms" && has_value) {
      options.interval_ms = number(argv[++i]);
    } else if (arg == "--timeout-s" && has_value) {
      options.timeout_s = number(argv[++i]);
    } else if (arg == "--min-pixels" && has_value) {
      options.min_pixels = std::max(1, number(argv[++i]));
    } else if (arg == "--shot" && has_value) {
      options.shot = argv[++i];
    } else {
      usage("unknown option");
    }
  }
  usage("no program given");
}

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The whole root window, grabbed through shared memory when the server offers it (a grab of the
// 1600x1000 test screen then takes about a millisecond), else through the X connection.
class RootGrabber {
 public:
  bool open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int number = DefaultScreen(display_);
    root_ = RootWindow(display_, number);
    width_ = DisplayWidth(display_, number);
    height_ = DisplayHeight(display_, number);
    Visual* visual = DefaultVisual(display_, number);
    red_shift_ = shift_of(visual->red_mask);
    green_shift_ = shift_of(visual->green_mask);
    blue_shift_ = shift_of(visual->blue_mask);
    if (XShmQueryExtension(display_)) open_shared(visual, DefaultDepth(display_, number));
    return true;
  }

  ~RootGrabber() {
    if (shared_) {
      XShmDetach(display_, &segment_);
      XDestroyImage(shared_);
      shmdt(segment_.shmaddr);
    }
    if (plain_) XDestroyImage(plain_);
    if (display_) XCloseDisplay(display_);
  }

  XImage* grab() {
    if (shared_) {
      if (XShmGetImage(display_, root_, shared_, 0, 0, AllPlanes)) return shared_;
      return nullptr;
    }
    if (plain_) XDestroyImage(plain_);
    plain_ = XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                       AllPlanes, ZPixmap);
    return plain_;
  }

  void rgb(XImage* image, int x, int y, unsigned char out[3]) const {
    unsigned long pixel = 0;
    if (packed(image)) {
      std::uint32_t word = 0;
      std::memcpy(&word, image->data + static_cast<long>(y) * image->bytes_per_line + x * 4, sizeof word);
      pixel = word;
    } else {
      pixel = XGetPixel(image, x, y);
    }
    out[0] = static_cast<unsigned char>(pixel >> red_shift_);
    out[1] = static_cast<unsigned char>(pixel >> green_shift_);
    out[2] = static_cast<unsigned char>(pixel >> blue_shift_);
  }

  // 32 bits a pixel in this machine's byte order: read as whole words.
  bool packed(const XImage* image) const {
    return image->bits_per_pixel == 32 && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  }
  int red_shift() const { return red_shift_; }
  int green_shift() const { return green_shift_; }
  int blue_shift() const { return blue_shift_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void open_shared(Visual* visual, int depth) {
    XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                                    static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (!image) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      XDestroyImage(image);
      return;
    }
    segment_.shmaddr = image->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    const bool attached = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &segment_);
    XSync(display_, False);
    // Marked for removal now: the segment goes away with the last detach, however this process ends.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return;
    }
    shared_ = image;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  int height_ = 0;
  int red_shift_ = 0;
  int green_shift_ = 0;
  int blue_shift_ = 0;
  XShmSegmentInfo segment_{};
  XImage* shared_ = nullptr;
  XImage* plain_ = nullptr;
};

bool near(int value, int wanted) { return static_cast<unsigned>(value - wanted + kChannelSlack) <= 2 * kChannelSlack; }

bool is_text(const unsigned char c[3]) {
  return near(c[0], kTextRgb[0]) && near(c[1], kTextRgb[1]) && near(c[2], kTextRgb[2]);
}

// Pixels of the text colour, and of the page's white background (only for --trace: it shows when
// the window came up, before its page did).
struct Counts {
  int text = 0;
  int white = 0;
};

Counts count_pixels(const RootGrabber& screen, XImage* image) {
  Counts count;
  if (screen.packed(image)) {
    // The usual case, kept to a loop the compiler vectorises: one grab is 1.6 million pixels.
    const int rs = screen.red_shift(), gs = screen.green_shift(), bs = screen.blue_shift();
    for (int y = 0; y < screen.height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
      for (int x = 0; x < screen.width(); ++x) {
        const std::uint32_t p = row[x];
        const int r = static_cast<int>((p >> rs) & 0xff);
        const int g = static_cast<int>((p >> gs) & 0xff);
        const int b = static_cast<int>((p >> bs) & 0xff);
        count.text += near(r, kTextRgb[0]) && near(g, kTextRgb[1]) && near(b, kTextRgb[2]);
        count.white += (r & g & b) == 0xff;
      }
    }
    return count;
  }
  unsigned char c[3];
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      screen.rgb(image, x, y, c);
      count.text += is_text(c);
      count.white += (c[0] & c[1] & c[2]) == 0xff;
    }
  }
  return count;
}

bool write_ppm(const RootGrabber& screen, XImage* image, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", screen.width(), screen.height());
  std::vector<unsigned char> row(static_cast<size_t>(screen.width()) * 3);
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) screen.rgb(image, x, y, &row[static_cast<size_t>(x) * 3]);
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  RootGrabber screen;
  if (!screen.open()) {
    std::fprintf(stderr, "first_paint_probe: cannot open the display\n");
    return 2;
  }
  // The screen must not show the page before the program runs, or the first grab would count.
  if (XImage* before = screen.grab(); !before || count_pixels(screen, before).text >= options.min_pixels) {
    std::fprintf(stderr, "first_paint_probe: the screen cannot be read, or already shows the text colour\n");
    return 2;
  }

  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("first_paint_probe: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(options.program[0], options.program);
    std::perror("first_paint_probe: exec");
    _exit(127);
  }
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);

  std::vector<double> grab_times;
  double previous = 0;
  Counts last{-1, -1};
  int grabs = 0;
  const double deadline = start + options.timeout_s * 1e3;
  while (true) {
    const double at = now_ms();
    XImage* image = screen.grab();
    const double grabbed = now_ms();
    if (!image) {
      std::printf("no_paint the screen could not be grabbed\n");
      break;
    }
    ++grabs;
    grab_times.push_back(grabbed - at);
    const Counts counts = count_pixels(screen, image);
    if (options.trace && (counts.text != last.text || counts.white != last.white)) {
      std::fprintf(stderr, "first_paint_probe: %.3f ms: %d text, %d white pixels\n", at - start, counts.text,
                   counts.white);
      if (!options.shot.empty())
        write_ppm(screen, image, options.shot + "." + std::to_string(static_cast<long>(at - start)) + ".ppm");
    }
    last = counts;
    if (counts.text >= options.min_pixels) {
      // The page came up after the previous grab began and before this one ended: the end is the
      // bound that cannot be early.
      std::printf("paint_ms %.3f previous_ms %.3f grabs %d pixels %d grab_ms %.3f\n", grabbed - start,
                  previous > 0 ? previous - start : 0.0, grabs, counts.text, median(grab_times));
      std::fflush(stdout);
      if (!options.shot.empty() && !write_ppm(screen, image, options.shot))
        std::fprintf(stderr, "first_paint_probe: could not write %s\n", options.shot.c_str());
      wait_for(pid);
      return 0;
    }
    previous = at;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::printf("no_paint the program ended first (status %d)\n", status);
      std::fflush(stdout);
      return 1;
    }
    if (now_ms() > deadline) {
      std::printf("no_paint nothing after %d s\n", options.timeout_s);
      break;
    }
    sleep_ms(options.interval_ms);
  }
  std::fflush(stdout);
  wait_for(pid);
  return 1;
}
