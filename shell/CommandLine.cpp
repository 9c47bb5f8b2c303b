/*
 * Turns the argument list into either a filled CommandLine or one UsageError, and holds the texts
 * from which the help is made. The getopt_long loop hands each option that takes a value to
 * parseValue, which checks that value by itself; rules between options wait until the loop is
 * over, when a snapshot has fixed the backend and conflicts can judge the whole line. The first
 * error found ends the parse. getopt_long keeps its position in global variables, so two parses
 * must not run at once. The help tables stand apart from the table getopt_long reads, and a new
 * option has to be entered in both.
 */
#include "shell/CommandLine.h"

#include "toolkit/Quoted.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace shell {

using toolkit::quoted;
namespace {

// Codes from 256 up lie beyond every character value, so an option with only a long name cannot
// collide with 'h', 'V' or the ':' and '?' that getopt_long returns for errors.
enum Option : int { kBackend = 256, kDisplay, kSnapshot, kPointer, kSize, kScale };

// With a null flag pointer getopt_long returns the last field as its result, which the switch in
// parseCommandLine relies on. The entry of nulls ends the table for getopt_long and for
// abbreviated alike, so it must stay last.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"backend", required_argument, nullptr, kBackend},
    {"display", required_argument, nullptr, kDisplay},
    {"snapshot", required_argument, nullptr, kSnapshot},
    {"pointer", required_argument, nullptr, kPointer},
    {"size", required_argument, nullptr, kSize},
    {"scale", required_argument, nullptr, kScale},
    {nullptr, 0, nullptr, 0},
};

// A decimal integer filling the whole text; no '+', no spaces.
std::optional<int> number(std::string_view text) {
    int value = 0;
    // On a range error from_chars still moves the end past all the digits. So "99999999999" is
    // clamped, while "99999999999x" fails the end test and falls through to nullopt.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits is a range error, not a malformed number: clamp so the range check says so.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
        return text.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    // The end test refuses a number with something after it: "12a" parses as 12 but stops at the
    // 'a'. Empty text is an error from from_chars itself.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "A<sep>B" as two integers; nullopt unless both halves are numbers.
std::optional<std::pair<int, int>> pair(std::string_view text, char separator) {
    // The split is at the first separator. In "1,2,3" the second half is "2,3", which number
    // refuses, so extra parts are never silently ignored.
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const auto a = number(text.substr(0, at)), b = number(text.substr(at + 1));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

// The long options that `given` ("--s=a.png") abbreviates, when it names none exactly.
std::vector<std::string> abbreviated(std::string_view given) {
    // The argument must start with "--", or at least be two characters long, since substr throws
    // when it starts past the end. Without a '=' find gives npos, and the huge count that results
    // just means the rest of the text: "--s=a.png" and "--s" both give "s".
    const std::string_view name = given.substr(2, given.find('=') - 2);
    std::vector<std::string> candidates;
    for (const option& o : kOptions) {
        if (o.name == nullptr) break;
        const std::string_view full = o.name;
        // An exact name is never ambiguous, so it also discards candidates gathered before it.
        if (full == name) return {};
        if (full.starts_with(name)) candidates.push_back("--" + std::string(full));
    }
    return candidates;
}

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first, and the last one gets the word: three
        // items read A, B or C, two read A or B.
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += quoted(items[i]);
    }
    return out;
}

// Returns nullopt when the value was accepted and the error text otherwise. A field is set only
// after its value has passed, and a repeated option other than --snapshot replaces the earlier
// value.
std::optional<std::string> parseValue(CommandLine& line, int option, std::string_view value) {
    switch (option) {
    case kBackend:
        if (value == "wayland") line.backend = BackendChoice::Wayland;
        else if (value == "x11") line.backend = BackendChoice::X11;
        else if (value == "offscreen") line.backend = BackendChoice::Offscreen;
        else return "--backend: unknown backend " + quoted(value) + " (wayland, x11 or offscreen)";
        return std::nullopt;
    case kDisplay:
        if (value.empty()) return "--display: empty display name";
        line.display = std::string(value);
        return std::nullopt;
    case kSnapshot:
        if (value.empty()) return "--snapshot: empty file name";
        // Which of two pictures was meant cannot be guessed, and the earlier path would be
        // silently dropped.
        if (line.snapshot) return "--snapshot given twice (" + quoted(*line.snapshot) + " and " + quoted(value) + ")";
        line.snapshot = std::string(value);
        return std::nullopt;
    case kPointer: {
        const auto xy = pair(value, ',');
        if (!xy) return "--pointer: " + quoted(value) + " is not X,Y (two whole numbers)";
        line.pointer = graphics::PointI{xy->first, xy->second};
        return std::nullopt;
    }
    case kSize: {
        const auto wh = pair(value, 'x');
        if (!wh) return "--size: " + quoted(value) + " is not WIDTHxHEIGHT (two whole numbers)";
        // A side too long for an int arrives here clamped, so it is reported as out of range
        // rather than as malformed. This bound and the one on --scale also keep the products in
        // conflicts small.
        if (wh->first < 1 || wh->second < 1 || wh->first > kMaxClientSide || wh->second > kMaxClientSide)
            return "--size: " + quoted(value) + " is out of range (1 to " + std::to_string(kMaxClientSide) + " per side)";
        line.size = graphics::SizeI{wh->first, wh->second};
        return std::nullopt;
    }
    case kScale: {
        const auto n = number(value);
        if (!n) return "--scale: " + quoted(value) + " is not a whole number";
        if (*n < 1 || *n > kMaxScale) return "--scale: " + quoted(value) + " is out of range (1 to " + std::to_string(kMaxScale) + ")";
        line.scale = *n;
        return std::nullopt;
    }
    // parseCommandLine deals with 'h' and 'V' itself, so this is reached only by an option entered
    // in kOptions without a case here.
    default:
        return "unexpected option";
    }
}

// Checks between options, once all are read.
std::optional<std::string> conflicts(const CommandLine& line) {
    // A snapshot has already set the backend to Offscreen by now, so --snapshot together with
    // --display is refused here too.
    if ((line.backend == BackendChoice::Offscreen || line.backend == BackendChoice::Wayland) && line.display)
        return "--display needs the x11 backend";
    // An explicit --scale=1 cannot be told from the default and is accepted with any backend.
    // Where several of the options are present, the message names just the first in the order
    // pointer, size, scale.
    if (line.backend != BackendChoice::Offscreen && !line.snapshot && (line.pointer || line.size || line.scale != 1))
        return std::string(line.pointer ? "--pointer" : line.size ? "--size" : "--scale") +
               " needs --snapshot or --backend=offscreen";
    // The design size is far inside the limit at every scale; a --size may not be.
    const graphics::SizeI client = line.size.value_or(graphics::SizeI{});
    if (!graphics::fitsInFrame(client, graphics::DeviceScale::integer(line.scale)))
        return "--size: " + std::to_string(client.width) + "x" + std::to_string(client.height) + " at --scale=" +
               std::to_string(line.scale) + " is " + std::to_string(client.width * line.scale) + "x" +
               std::to_string(client.height * line.scale) + " device pixels, more than " +
               std::to_string(kMaxDeviceSide) + " a side";
    // Without --size only the window knows its client area, and says so once it is made; a
    // point beyond the largest one is refused here, before it reaches any arithmetic.
    if (line.pointer) {
        const graphics::SizeI bound = line.size.value_or(graphics::SizeI{kMaxClientSide, kMaxClientSide});
        const graphics::PointI p = *line.pointer;
        // With --size=300x200 the point 299,199 is the last one inside, and 300,10 or -5,10 is
        // refused. Without --size a negative point such as -5,10 passes here, as long as it is no
        // further out than the largest side.
        const bool beyond = p.x >= bound.width || p.y >= bound.height || p.x < -bound.width || p.y < -bound.height;
        if (beyond || (line.size && (p.x < 0 || p.y < 0)))
            return "--pointer: " + std::to_string(p.x) + "," + std::to_string(p.y) + " lies outside the " +
                   (line.size ? "" : "largest ") + std::to_string(bound.width) + "x" + std::to_string(bound.height) +
                   " client area";
    }
    return std::nullopt;
}

} // namespace

std::variant<CommandLine, UsageError> parseCommandLine(int argc, char* argv[]) {
    CommandLine line;
    const char* explicitWindowSystem = nullptr;   // --backend=x11 or wayland, as given (in argv)
    optind = 0;   // glibc: a full re-initialisation, for a second parse in the same process
    opterr = 0;   // our own messages, on the stream the caller chose
    for (;;) {
        // Taken before the call, because getopt_long moves optind past the argument and any
        // separate value, and the messages need the argument as typed. An optind of 0 only asks
        // for the restart; reading then begins at 1.
        const int previous = optind == 0 ? 1 : optind;
        // The '+' stops at the first argument that is no option instead of reordering argv, which
        // keeps the saved index right and leaves that argument at optind for the check after the
        // loop. The ':' makes a missing value come back as ':' instead of '?'.
        const int c = getopt_long(argc, argv, "+:hV", kOptions, nullptr);
        if (c == -1) break;
        const std::string_view given = previous < argc ? argv[previous] : "";
        switch (c) {
        case 'h':
            // Parsing goes on after --help and --version, so a later bad option still gives a
            // UsageError.
            line.help = true;
            break;
        case 'V':
            line.version = true;
            break;
        case ':':
            return UsageError{"option " + quoted(given) + " needs a value"};
        case '?':
            // glibc leaves optopt 0 for an unknown or ambiguous long name, and sets it to the
            // option's code for a long option given a value it does not take. So "-x" is reported
            // here, "--help=1" by the next test, and "--s=a.png", which could be snapshot, size or
            // scale, as ambiguous.
            if (optopt != 0 && given.rfind("--", 0) != 0)
                return UsageError{"unknown option " + quoted(std::string("-") + static_cast<char>(optopt))};
            if (optopt != 0) return UsageError{"option " + quoted(given.substr(0, given.find('='))) + " takes no value"};
            if (const auto candidates = abbreviated(given); candidates.size() > 1)
                return UsageError{"option " + quoted(given.substr(0, given.find('='))) + " is ambiguous: " +
                                  listed(candidates)};
            return UsageError{"unknown option " + quoted(given.substr(0, given.find('=')))};
        default:
            // Each option that comes here is declared required_argument, so optarg is not null.
            // One declared without an argument needs its own case above.
            if (auto error = parseValue(line, c, optarg)) return UsageError{*error};
            if (c == kBackend) {
                const bool windowSystem = line.backend == BackendChoice::X11 || line.backend == BackendChoice::Wayland;
                // Follows the last --backend given: x11 and then offscreen leaves this null, and a
                // snapshot is accepted.
                explicitWindowSystem = windowSystem ? optarg : nullptr;
            }
            break;
        }
    }
    // This also catches whatever follows a bare "--".
    if (optind < argc) return UsageError{"unexpected argument " + quoted(argv[optind])};
    // Done after the loop so that the order of --snapshot and --backend does not matter, and
    // before conflicts, which looks at the backend.
    if (line.snapshot) {
        if (explicitWindowSystem)
            return UsageError{"--snapshot draws offscreen; it does not go with --backend=" + std::string(explicitWindowSystem)};
        line.backend = BackendChoice::Offscreen;
    }
    if (auto error = conflicts(line)) return UsageError{*error};
    return line;
}

namespace {

// usage() prints everything but the last text of each entry; that one is reached through
// optionHelp(). The limits are written out as words here, while the checks use the constants, so
// both must change together.
constexpr OptionHelp kOptionHelp[] = {
    {'h', "help", nullptr, "show this help and exit", "It lists the options and the environment variables."},
    {'V', "version", nullptr, "show the version and exit", nullptr},
    {0, "backend", "NAME",
     "the window system: wayland, x11 or offscreen; without it,\n"
     "Wayland where a compositor answers, else X11",
     "The offscreen backend draws into memory and shows nothing. "
     "A window system asked for that cannot be reached is one line and exit status 1, never the other one instead."},
    {0, "display", "NAME", "the X display to open, in place of $DISPLAY", "It asks for X11."},
    {0, "snapshot", "FILE.png",
     "draw the window offscreen as its first frame shows it,\n"
     "write that frame to FILE.png (- for standard output) and exit",
     "What is at the path is never lost: a directory, device, FIFO or socket there, or a file or directory that may "
     "not be written, is refused before anything is drawn, and so is a standard output that is a terminal; "
     "a symbolic link is followed, and stays, only where the kernel would follow it (in a sticky world-writable "
     "directory, a link of the user's or of the directory's owner); the path is resolved once, and what is linked "
     "in while the picture is drawn is never followed; the picture is written "
     "to a new file beside the old one (FILE.png.region-demo-XXXXXX.part) and renamed over it once it is whole on disk, "
     "so that a failure or an interruption leaves the old file. "
     "A hard link to the old file keeps the old picture."},
    {0, "pointer", "X,Y", "with --snapshot: move the pointer to the client point X,Y first",
     "The label then shows what the pointer is over."},
    {0, "size", "WxH", "with --snapshot: resize the client area to W x H pixels first", "Each side is 1 to 8192 pixels."},
    {0, "scale", "N",
     "with --snapshot: draw at N device pixels a client pixel (1 to 4);\n"
     "--size and --pointer stay in client pixels",
     "The picture is then N times as wide and as high, the same scene drawn sharp at that scale; "
     "its sides may not pass 16384 device pixels."},
};

constexpr EnvironmentHelp kEnvironmentHelp[] = {
    {"WAYLAND_DISPLAY", nullptr, "the Wayland compositor to use (wayland-0 when not set)",
     "Where none answers, the program uses X11."},
    {"XDG_RUNTIME_DIR", nullptr, "the directory of the Wayland compositor's socket", nullptr},
    {"DISPLAY", nullptr, "the X display to open when --display is not given", nullptr},
    {"REGION_DEMO_BACKEND", nullptr, "the window system when --backend is not given: wayland or x11", nullptr},
    {"REGION_DEMO_NO_SHM", "1", "present without MIT-SHM shared memory", "It applies to X11."},
    {"GDK_SCALE", "N", "on X11: draw the window at N device pixels a client pixel",
     "A whole number from 1 to 8, as X desktops set it for dense screens; otherwise 1."},
};

// The widest entry, "      --snapshot=FILE.png" and its blank, is exactly 26 characters. A longer
// one would push its summary onto a line of its own.
constexpr std::size_t kHelpColumn = 26;

// "  text " padded to the help column (its blank may reach it), or on a line of its own when
// it is wider.
void column(std::string& out, const std::string& left, std::string_view summary) {
    out += left;
    // The comparison also keeps the unsigned subtraction from wrapping round.
    if (left.size() <= kHelpColumn) out.append(kHelpColumn - left.size(), ' ');
    else out += '\n' + std::string(kHelpColumn, ' ');
    // A line break inside a summary is followed by the same indent, so continued lines stay under
    // the first.
    for (const char c : summary) {
        out += c;
        if (c == '\n') out.append(kHelpColumn, ' ');
    }
    out += '\n';
}

} // namespace

// Both spans refer to constant arrays of static storage, so they stay valid for the whole run.
std::span<const OptionHelp> optionHelp() { return kOptionHelp; }
std::span<const EnvironmentHelp> environmentHelp() { return kEnvironmentHelp; }

std::string usage(const std::string& program) {
    std::string out = "Usage: " + program + " [OPTION]...\n"
                      "Shows two overlapping circles; the label above them tells which of them contain the pointer.\n"
                      "\n";
    for (const OptionHelp& o : kOptionHelp) {
        // Six blanks take the place of "  -h, ", so that the long names line up whether or not
        // there is a short one.
        std::string left = o.shortName ? std::string("  -") + o.shortName + ", " : std::string(6, ' ');
        left += std::string("--") + o.longName;
        if (o.argument) left += std::string("=") + o.argument;
        column(out, left + ' ', o.summary);
    }
    out += "\nEnvironment:\n";
    for (const EnvironmentHelp& e : kEnvironmentHelp)
        column(out, std::string("  ") + e.name + (e.value ? std::string("=") + e.value : std::string()) + ' ', e.summary);
    out += "\n"
           "Exit status: 0 on success, 1 when the window system or start-up failed or the output\n"
           "could not be written, 2 on a bad command line.\n";
    return out;
}

std::string usageHint(const std::string& program) { return "Try '" + program + " --help' for more information.\n"; }

} // namespace shell
