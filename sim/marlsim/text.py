"""Console text as the real tools lay it out: winget's tables, PowerShell's tables and JSON."""

import json
import unicodedata

ELLIPSIS = "\u2026"


def char_width(ch):
    # A console gives East Asian wide and fullwidth characters two cells.
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def width(text):
    return sum(char_width(ch) for ch in text)


def fit(text, cells):
    """`text` padded to `cells` screen cells, or cut with "…" when it is wider."""
    if width(text) > cells:
        kept, used = [], 0
        for ch in text:
            if used + char_width(ch) > cells - 1:
                break
            kept.append(ch)
            used += char_width(ch)
        text = "".join(kept) + ELLIPSIS
    return text + " " * (cells - width(text))


def winget_table(columns, rows, console_width=120):
    """A winget table: header, a line of dashes, one line per row.

    Each column is as wide as its widest cell; when the table is wider than the console the Name
    column gives way and long names end in "…". Columns whose cells are all empty are left out,
    except Name, Id and Version.
    """
    keep = [i for i, c in enumerate(columns) if c in ("Name", "Id", "Version") or any(r[i] for r in rows)]
    columns = [columns[i] for i in keep]
    rows = [[r[i] for i in keep] for r in rows]
    widths = [max([width(c)] + [width(r[i]) for r in rows]) for i, c in enumerate(columns)]
    excess = sum(widths) + len(widths) - 1 - console_width
    if excess > 0 and columns[0] == "Name":
        widths[0] = max(len("Name"), widths[0] - excess)
    lines = [" ".join(fit(c, w) for c, w in zip(columns, widths)).rstrip(" ")]
    lines.append("-" * (sum(widths) + len(widths) - 1))
    for row in rows:
        lines.append(" ".join(fit(cell, w) for cell, w in zip(row, widths)).rstrip(" "))
    return "\n".join(lines)


def spinner(escapes=False):
    """The busy indicator winget draws before its answer, each frame overwritten with CR."""
    frames = "".join(f"\r   {c} " for c in "-\\|/-\\")
    if escapes:
        return "\x1b[?25l" + frames + "\r\x1b[0m      \r\x1b[?25h"
    return frames + "\r      \r"


def progress(total_mb, escapes=False, steps=4):
    """winget's progress bar, redrawn with CR, in megabytes or (total None) in percent; ends with a line end."""
    bar_len = 30
    frames = []
    for step in range(steps + 1):
        filled = bar_len * step // steps
        bar = "\u2588" * filled + "\u2592" * (bar_len - filled)
        if escapes:
            bar = "\x1b[32m" + bar + "\x1b[0m"
        amount = f"{100 * step // steps}%" if total_mb is None else f"{total_mb * step / steps:.1f} MB / {total_mb:.1f} MB"
        frames.append(f"\r  {bar}  {amount}")
    return "".join(frames) + "\n"


def ps_table(columns, rows):
    """PowerShell's Format-Table: blank line, header, dashes under each header, rows, two blank lines."""
    widths = [max([width(c)] + [width(r[i]) for r in rows]) for i, c in enumerate(columns)]
    lines = ["", " ".join(fit(c, w) for c, w in zip(columns, widths)).rstrip(" "),
             " ".join(fit("-" * width(c), w) for c, w in zip(columns, widths)).rstrip(" ")]
    for row in rows:
        lines.append(" ".join(fit(cell, w) for cell, w in zip(row, widths)).rstrip(" "))
    return "\n".join(lines + ["", "", ""])


def ps_list(pairs):
    """PowerShell's Format-List of one object: keys padded to one width, " : ", the value."""
    key_width = max(len(k) for k, _ in pairs)
    return "\n".join([""] + [f"{k.ljust(key_width)} : {v}" for k, v in pairs] + ["", ""])


# Windows PowerShell 5.1 serialises with escapes for these too.
_PS_ESCAPES = {"<": "\\u003c", ">": "\\u003e", "&": "\\u0026", "'": "\\u0027"}


def _ps_string(text):
    out = []
    for ch in text:
        if ch in _PS_ESCAPES:
            out.append(_PS_ESCAPES[ch])
        elif ch in '"\\' or ord(ch) < 0x20:
            out.append(json.dumps(ch)[1:-1])
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


class PsDate:
    """A DateTime member: 5.1 writes it as "\\/Date(milliseconds)\\/"."""

    def __init__(self, milliseconds):
        self.milliseconds = milliseconds


def _ps_scalar(value):
    if isinstance(value, PsDate):
        return f'"\\/Date({value.milliseconds})\\/"'
    if isinstance(value, str):
        return _ps_string(value)
    return json.dumps(value)


def _ps_container(value, pad, extra):
    # 5.1 indents a container's members four cells past its opening bracket, and puts the
    # closing bracket under the opening one; an empty one is two line ends.
    inner = pad + " " * extra + "    "
    close = "\n" + pad + " " * extra
    if isinstance(value, dict):
        items = []
        for key, member in value.items():
            head = _ps_string(key) + ":  "
            if isinstance(member, (dict, list)):
                items.append(inner + head + _ps_container(member, inner, len(head)))
            else:
                items.append(inner + head + _ps_scalar(member))
        return "{\n" + ",\n".join(items) + close + "}"
    items = [inner + (_ps_container(v, inner, 0) if isinstance(v, (dict, list)) else _ps_scalar(v)) for v in value]
    return "[\n" + ",\n".join(items) + close + "]"


def convert_to_json(objects):
    """What `... | ConvertTo-Json` prints in Windows PowerShell 5.1 for the piped objects:
    nothing for none, the bare object for one, an array for more."""
    if not objects:
        return ""
    value = objects[0] if len(objects) == 1 else objects
    return _ps_container(value, "", 0) + "\n"


def document_to_json(value):
    """`ConvertTo-Json` of one object given as a parameter (an array stays an array)."""
    return _ps_container(value, "", 0) + "\n"
