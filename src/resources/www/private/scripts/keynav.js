// Moving the keyboard focus inside menus and lists of choices: the arrow
// keys, Home and End move among the items, so a list is one Tab stop.
"use strict";

const STEPS = {ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity};

// The keys that open the menu of the focused thing.
export const isMenuKey = (event) => (event.key === "ContextMenu") || (event.shiftKey && (event.key === "F10"));

// The item the key moves the focus to among items, or null when the key
// moves nothing. Menus wrap around at the ends, lists stop there.
export function nextItem(items, current, key, wrap) {
    if (!(key in STEPS) || (items.length === 0))
        return null;
    const step = STEPS[key];
    if (!Number.isFinite(step))
        return (step < 0) ? items[0] : items[items.length - 1];
    const index = items.indexOf(current);
    if (index < 0)
        return (step > 0) ? items[0] : items[items.length - 1];
    if (wrap)
        return items[(index + step + items.length) % items.length];
    return items[Math.min(items.length - 1, Math.max(0, index + step))];
}

// The buttons of a menu one can choose now.
export const menuItems = (menu) => [...menu.querySelectorAll("button")]
    .filter((button) => !button.disabled && !button.closest("[hidden]"));

// A key pressed while a menu is open acts on the menu alone: the arrows
// move within it, Enter or Space chooses, Escape and Tab close it. Returns
// whether the key was taken.
export function menuKey(menu, event, close) {
    const focused = menu.contains(document.activeElement) ? document.activeElement : null;
    const next = nextItem(menuItems(menu), focused, event.key, true);
    if (next)
        next.focus();
    else if ((event.key === "Escape") || (event.key === "Tab"))
        close();
    else if (((event.key === "Enter") || (event.key === " ")) && focused?.matches("button"))
        focused.click();
    else
        return isMenuKey(event);
    return true;
}
