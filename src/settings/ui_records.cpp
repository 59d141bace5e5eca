/*
 * Moves text into and out of the setting records: a choice is picked by exact match, a number is
 * clamped to its slider's bounds, and a string is cut to fit its field's buffer.
 */
#include "settings/ui_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int ui_set_choice_by_name(UiChoice *choice, const char *text)
{
    if (!text)
        return 0;
    // Null entries are skipped, and among equal texts the lowest index wins.
    for (int i = 0; i < choice->option_count; i++)
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->index = i;
            return 1;
        }
    return 0;
}

int ui_set_slider_from_text(UiSlider *slider, const char *text)
{
    float v;
    if (!text || sscanf(text, "%f", &v) != 1 || !std::isfinite(v))
        return 0;
    // With bounds 0 to 1, "7.5" stores 1 and still returns 1.
    double value = v;
    if (value < slider->minimum)
        value = slider->minimum;
    if (value > slider->maximum)
        value = slider->maximum;
    slider->value = value;
    return 1;
}

void ui_set_text(UiTextField *field, const char *text)
{
    if (!field->text || field->max_length < 0)
        return;
    // strnlen stops at max_length, so the terminator lands at worst in the buffer's extra last
    // byte. A null text empties the field.
    size_t n = text ? strnlen(text, (size_t)field->max_length) : 0;
    if (n)
        memcpy(field->text, text, n);
    field->text[n] = '\0';
    if (field->cursor > (int)n)
        field->cursor = (int)n;
}

const char *ui_choice_text(const UiChoice *choice)
{
    if (!choice->options || choice->index < 0 || choice->index >= choice->option_count ||
        !choice->options[choice->index])
        return "";
    return choice->options[choice->index];
}
