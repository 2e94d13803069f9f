"""The end-to-end cases of a whole dialogue, shared by the tests that run the console programs
and the web page: the fixture image, the program's exact texts, and the table of answers with
the output and the file bytes that each must give."""
import itertools
import os
import resource
import typing

SIGNATURE = bytes.fromhex(
    "4D 53 20 53 4F 4E 49 43 A5 54 48 45 A5 48 45 44 47 45 48 4F 47"
    "2E 32 20 56 65 72 30 2E 30 30 20 31 39 39 31 2F 31 32 2F 30 35")
SIGNATURE_AT, ZONE_AT, ACT_AT = 192, 1355, 1360

BANNER = b"Rurarove - by Dadirezid\n\n"
USAGE = (b" -> Drag and drop the Sonic 2 autodemo ROM onto this application\n"
         b"    (Or pass as the first argument)\n")
CANNOT_OPEN = b" -> Error, could not open the file\n"
WRONG_IMAGE = b" -> Error, this does not appear to be the Sonic 2 autodemo ROM\n"
ZONE_PROMPT = b" -> Type in a two digit hex value to set as the zone ID: "
ACT_PROMPT = b" -> Type in a two digit hex value to set as the act ID: "
NO_HEX = b" -> Error, no hex value was typed\n"
CANNOT_WRITE = b" -> Error, could not write to the file\n"
END = b"\nPress enter key to exit...\n"
PROMPTS = (ZONE_PROMPT, ACT_PROMPT)


def output(asked=2, told=b"", echoes=()):
    """A whole run's console output: the banner, the first `asked` of the two prompts, the
    message that `told` what stopped the run (none where it wrote both bytes), the end prompt.
    With `echoes`, as a terminal shows it: each prompt followed by the echo of its answer."""
    shown = b"".join(prompt + echo for prompt, echo in
                     itertools.zip_longest(PROMPTS[:asked], echoes[:asked], fillvalue=b""))
    return BANNER + shown + told + END


def make_image(size=4096, signature=SIGNATURE):
    """A stand-in image: a non-zero byte pattern with the signature at its offset."""
    image = bytearray((i * 7 + 1) & 0xFF for i in range(max(size, SIGNATURE_AT + len(signature))))
    image[SIGNATURE_AT:SIGNATURE_AT + len(signature)] = signature
    return bytes(image[:size])


def patched(image, zone=None, act=None):
    """The image as it must be after the given bytes were written."""
    image = bytearray(image)
    for at, value in ((ZONE_AT, zone), (ACT_AT, act)):
        if value is not None:
            if len(image) <= at:
                image.extend(bytes(at + 1 - len(image)))
            image[at] = value
    return bytes(image)


class Feed:
    """Console text too long to hold: runs of (piece, times), produced a piece at a time."""

    def __init__(self, *runs):
        self.runs = runs

    def write_to(self, stream, sparse=False):
        """Writes the text to stream; in a file, runs of NUL bytes become holes."""
        for piece, times in self.runs:
            if sparse and piece.strip(b"\0") == b"":
                stream.seek(len(piece) * times, os.SEEK_CUR)
                continue
            # About a MiB per write, however short the piece.
            batch = piece * max(1, (1 << 20) // len(piece))
            whole, rest = divmod(times * len(piece), len(batch))
            for _ in range(whole):
                stream.write(batch)
            stream.write(batch[:rest])
        if sparse:
            stream.truncate()


def feed(stream, typed, sparse=False):
    if isinstance(typed, Feed):
        typed.write_to(stream, sparse)
    else:
        stream.write(typed)


MiB = 1 << 20
HUGE = 256 * MiB  # a line far longer than the memory a run may use
MEMORY_LIMIT = 32 * MiB  # address space for the program's runs with a huge line
# Where no address-space limit can apply, a huge line shows nothing that a line far longer than
# any buffer does not, and costs a tenth of the time.
LONG = 16 * MiB


class Case(typing.NamedTuple):
    """One whole dialogue: the command line after the program's name (the image is the file
    named first, or image.bin), the image before (None: no file), the console text typed (bytes,
    or a Feed too long to hold), the exact console output (None: not captured) and the image
    after; then how the program is started, where that is not as a shell starts it."""
    name: str
    args: list
    before: typing.Optional[bytes]
    typed: typing.Union[bytes, Feed]
    output: typing.Optional[bytes]
    after: typing.Optional[bytes]
    stdin: tuple = ("pipe", "file")  # each way standard input is given, in a run of its own
    console: str = "pipe"  # the console output: "pipe", "broken pipe" or "full device"
    closed: tuple = ()  # standard descriptors closed at the start
    limits: tuple = ()  # resource limits: (resource, value) each
    runs: int = 1  # how many times it runs
    posix: bool = False  # whether it needs a POSIX program

    def started_plainly(self):
        return all(getattr(self, field) == default
                   for field, default in Case._field_defaults.items())


def dialogue_table(address_limit=MEMORY_LIMIT):
    """The table of cases. `address_limit`: the address space the runs with a huge line may
    have, or None where no limit can be set; then they check the output and the bytes alone,
    with a line that is merely long."""
    image = make_image()
    patch_run = output()
    no_zone = output(asked=1, told=NO_HEX)
    no_act = output(asked=2, told=NO_HEX)
    cannot_open = output(asked=0, told=CANNOT_OPEN)
    after_header = SIGNATURE_AT + len(SIGNATURE)
    answering = image[:after_header] + b"05\n2\n\n" + image[after_header + 6:]
    wrong = make_image(signature=SIGNATURE[:8] + b"." + SIGNATURE[9:])
    # Another date: the header's last byte off, where a shorter comparison would not look.
    other_date = make_image(signature=SIGNATURE[:-1] + b"6")
    short = make_image(300)
    line = HUGE if address_limit else LONG
    huge_zone = Feed((b"0123456789abcdef", line // 16), (b"a5\n2\n\n", 1))
    memory_bound = ((resource.RLIMIT_AS, address_limit),) if address_limit else ()
    return [
        Case("no argument", [], image, b"\n", output(asked=0, told=USAGE), image),
        Case("path that does not exist", ["missing.bin"], None, b"\n", cannot_open, None),
        Case("empty argument", [""], None, b"\n", cannot_open, None),
        Case("a directory", ["."], None, b"\n", cannot_open, None),
        Case("wrong image, one byte off", ["image.bin"], wrong, b"05\n2\n\n",
             output(asked=0, told=WRONG_IMAGE), wrong),
        Case("wrong image, its last header byte off", ["image.bin"], other_date, b"05\n2\n\n",
             output(asked=0, told=WRONG_IMAGE), other_date),
        Case("typical answers", ["image.bin"], image, b"05\n2\n\n", patch_run,
             patched(image, 0x05, 0x02)),
        Case("prefixes and letters", ["image.bin"], image, b"0x1a\n0X7\n\n", patch_run,
             patched(image, 0x1A, 0x07)),
        Case("a bare prefix is the zero typed", ["image.bin"], image, b"0x\n0xg\n\n", patch_run,
             patched(image, 0x00, 0x00)),
        Case("CR LF, blank lines, low eight bits", ["image.bin"], image,
             b"\r\n  \r\n1ff\r\n123\r\n\r\n", patch_run, patched(image, 0xFF, 0x23)),
        Case("rest of the zone line is dropped", ["image.bin"], image, b"12 34\n56\n\n",
             patch_run, patched(image, 0x12, 0x56)),
        Case("more than eight digits", ["image.bin"], image, b"123456789ab\n0\n\n", patch_run,
             patched(image, 0xAB, 0x00)),
        Case("name outside any code page", ["ソニック é 🦔.bin"], image, b"1a\n2\n\n", patch_run,
             patched(image, 0x1A, 0x02)),
        Case("further arguments are ignored", ["image.bin", "missing.bin", "x"], image,
             b"5\n2\n\n", patch_run, patched(image, 0x05, 0x02)),
        Case("short image is lengthened", ["image.bin"], short, b"5\n2\n\n", patch_run,
             patched(short, 0x05, 0x02)),
        Case("zone not hex", ["image.bin"], image, b"zz\n2\n\n", no_zone, image),
        Case("input ends before the zone", ["image.bin"], image, b"", no_zone, image),
        Case("act not hex keeps the zone", ["image.bin"], image, b"05\n-2\n\n", no_act,
             patched(image, 0x05)),
        Case("short image, act not hex: lengthened to the zone ID", ["image.bin"], short,
             b"05\nzz\n\n", no_act, patched(short, 0x05)),
        Case("input ends before the act", ["image.bin"], image, b"05\n", no_act,
             patched(image, 0x05)),
        Case("input ends at the final wait", ["image.bin"], image, b"05\n2\n", patch_run,
             patched(image, 0x05, 0x02)),
        # Started with a standard stream closed, the image must not take its place.
        # The image's own bytes after the header would read as answers.
        Case("standard input closed", ["image.bin"], answering, b"", no_zone, answering,
             closed=(0,), stdin=("pipe",)),
        Case("standard output closed", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), closed=(1,)),
        Case("standard error closed", ["image.bin"], image, b"05\n2\n\n", patch_run,
             patched(image, 0x05, 0x02), closed=(2,)),
        # A console output whose every write fails changes nothing that is read or written.
        Case("console output is a pipe nobody reads", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), console="broken pipe", runs=20),
        Case("console output is a full device", ["image.bin"], image, b"05\n2\n\n", None,
             patched(image, 0x05, 0x02), console="full device"),
        # A shell's `ulimit -f`: the zone byte lies past the limit, or only the act byte.
        Case("file-size limit before the zone ID", ["image.bin"], short, b"05\n2\n\n",
             output(asked=1, told=CANNOT_WRITE), short,
             limits=((resource.RLIMIT_FSIZE, 1024),), posix=True),
        Case("file-size limit before the act ID", ["image.bin"], make_image(1357), b"05\n2\n\n",
             output(asked=2, told=CANNOT_WRITE),
             patched(make_image(1357), 0x05), limits=((resource.RLIMIT_FSIZE, 1357),),
             posix=True),
        # Lines far longer than the memory the run may use.
        Case("a line of NUL bytes", ["image.bin"], image, Feed((b"\0", line), (b"\n\n", 1)),
             no_zone, image, limits=memory_bound),
        Case("a number as long as a line can be", ["image.bin"], image, huge_zone, patch_run,
             patched(image, 0xA5, 0x02), limits=memory_bound),
    ]
