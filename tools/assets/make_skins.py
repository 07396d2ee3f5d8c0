#!/usr/bin/env python3
"""Writes the ten window skins assets/SKINS/SKIN01.qss .. SKIN10.qss (Qt style sheets)
from one template and ten colour schemes. SKIN01 is the default."""
import os
import sys

SCHEMES = [
    # name, window, panel, accent, accent text, text, selection
    ("经典蓝", "#eef2f8", "#dbe4f0", "#2f6db5", "#ffffff", "#1b2330", "#cfe0f7"),
    ("石墨灰", "#f1f1f1", "#dcdcdc", "#4a4f57", "#ffffff", "#202020", "#d9dde3"),
    ("森林绿", "#eef5ee", "#d8e8d6", "#2e7d4f", "#ffffff", "#17261b", "#cfe8d6"),
    ("暖阳橙", "#fbf4ec", "#f1e0cc", "#c8641e", "#ffffff", "#2e2015", "#f6dcc3"),
    ("酒红", "#f7eff0", "#ead6d9", "#8e2437", "#ffffff", "#2a1519", "#efd2d8"),
    ("深海", "#e9f1f4", "#cfe0e6", "#0f5c74", "#ffffff", "#112126", "#c9e3ec"),
    ("薰衣草", "#f4f1f9", "#e2dbef", "#6848a6", "#ffffff", "#231b33", "#e1d7f3"),
    ("沙岩", "#f6f3ea", "#e6dfcb", "#8a6d32", "#ffffff", "#2b2516", "#ece2c4"),
    ("青瓷", "#eef6f5", "#d5e9e6", "#2a8c84", "#ffffff", "#142624", "#cdeae6"),
    ("夜色", "#e7e9ee", "#c9ced9", "#27314a", "#e8ecf5", "#151a26", "#cfd6e6"),
]

TEMPLATE = """/* Halvern console skin {num}: {name} */
QMainWindow, QDialog, QWidget#FormLogin, QWidget#FormUser {{
    background-color: {window};
    color: {text};
}}
QToolBar {{
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {panel}, stop:1 {window});
    border-bottom: 1px solid {accent};
    spacing: 2px;
    padding: 2px;
}}
QToolBar::separator {{ background: {accent}; width: 1px; margin: 6px 6px; }}
QToolButton {{ color: {text}; border: 1px solid transparent; border-radius: 4px; padding: 2px 4px; }}
QToolButton:hover {{ background: {select}; border-color: {accent}; }}
QToolButton:pressed {{ background: {panel}; }}
QToolButton:disabled {{ color: #9a9a9a; }}
QTabWidget::pane {{ border: 1px solid {accent}; top: -1px; background: #ffffff; }}
QTabBar::tab {{
    background: {panel}; color: {text};
    border: 1px solid {accent}; border-bottom: none;
    padding: 4px 14px; margin-right: 2px;
    border-top-left-radius: 4px; border-top-right-radius: 4px;
}}
QTabBar::tab:selected {{ background: {accent}; color: {accent_text}; }}
QTabBar::tab:disabled {{ color: #a0a0a0; background: {window}; }}
QStatusBar {{ background: {panel}; color: {text}; border-top: 1px solid {accent}; }}
QStatusBar QLabel {{ color: {text}; }}
QStatusBar QLabel:disabled {{ color: #8a8a8a; }}
QPushButton {{
    background: {panel}; color: {text};
    border: 1px solid {accent}; border-radius: 4px; padding: 4px 14px; min-width: 56px;
}}
QPushButton:hover {{ background: {select}; }}
QPushButton:default {{ border-width: 2px; }}
QPushButton:disabled {{ color: #9a9a9a; border-color: #b8b8b8; }}
QLineEdit {{ background: #ffffff; color: {text}; border: 1px solid {panel_dark}; border-radius: 3px; padding: 2px 4px; }}
QLineEdit:focus {{ border-color: {accent}; }}
QLineEdit:disabled {{ background: {window}; color: #8a8a8a; }}
QComboBox {{ color: {text}; border: 1px solid {panel_dark}; border-radius: 3px; padding: 2px 4px; }}
QComboBox QAbstractItemView {{ selection-background-color: {accent}; selection-color: {accent_text}; }}
QTreeWidget, QListView, QTableView {{
    background: #ffffff; color: {text}; border: 1px solid {panel_dark};
    selection-background-color: {accent}; selection-color: {accent_text};
}}
QHeaderView::section {{ background: {panel}; color: {text}; border: none; border-right: 1px solid {panel_dark}; padding: 3px; }}
QGroupBox {{ border: 1px solid {panel_dark}; border-radius: 4px; margin-top: 10px; padding-top: 6px; color: {text}; }}
QGroupBox::title {{ subcontrol-origin: margin; left: 8px; padding: 0 3px; color: {accent}; }}
QMenu {{ background: #ffffff; color: {text}; border: 1px solid {accent}; }}
QMenu::item:selected {{ background: {accent}; color: {accent_text}; }}
QMenu::separator {{ height: 1px; background: {panel_dark}; margin: 3px 6px; }}
QFrame#ProgressPanel {{ background: {window}; border: 1px solid {accent}; }}
QToolTip {{ background: #ffffee; color: #202020; border: 1px solid {accent}; }}
"""


def darker(hex_colour, f=0.82):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return "#%02x%02x%02x" % (int(r * f), int(g * f), int(b * f))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets")
    folder = os.path.join(root, "SKINS")
    os.makedirs(folder, exist_ok=True)
    for i, (name, window, panel, accent, accent_text, text, select) in enumerate(SCHEMES, 1):
        sheet = TEMPLATE.format(num="%02d" % i, name=name, window=window, panel=panel, accent=accent,
                                accent_text=accent_text, text=text, select=select, panel_dark=darker(panel))
        path = os.path.join(folder, "SKIN%02d.qss" % i)
        with open(path, "w", encoding="utf-8") as f:
            f.write(sheet)
        print("wrote", path)


if __name__ == "__main__":
    main()
