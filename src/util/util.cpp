/*
 * Provides the process-wide services other modules build on: fatal-on-failure allocation, console
 * messages, interned strings, sorting, random numbers, a processor probe and a growable array.
 * Most of the state is global or file-static, so callers share one console ring, one string pool
 * and one random sequence. The two allocation styles differ: the mem_ functions end the program on
 * failure, whereas the array functions report it and leave the decision to the caller. The string
 * pool uses both, keeping its texts in mem_ blocks and their addresses in a GrowArray.
 */
#include "util/util.h"

#include "platform/log.h"

#include <cpuid.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

char g_console_lines[CON_LINES][CON_LINE_BYTES];
int g_console_next;
int g_console_visible;
double g_console_expiry;
int g_cpu_has_mmx;

static GrowArray s_string_pool;
static bool s_string_pool_created;

static uint32_t s_rng_words[624];
static int s_rng_index;

// ---- allocation -------------------------------------------------------------

void (*g_mem_exit_hook)();
const double *g_console_clock;

void mem_out_of_memory_exit()
{
    static const char message[] = "Out of virtual memory";
    if (g_mem_exit_hook) {
        g_mem_exit_hook();
    } else {
        log_printf("%s\n", message);
        fprintf(stderr, "%s\n", message);
    }
    exit(1);
}

void *mem_alloc_or_die(size_t size)
{
    // malloc(0) may return NULL, which would be mistaken for running out of memory, so at least
    // one byte is requested.
    void *p = malloc(size ? size : 1);
    if (!p)
        mem_out_of_memory_exit();
    return p;
}

void *mem_alloc_array_or_die(size_t count, size_t size)
{
    // Dividing tests the product without computing it, as it could wrap to a small size; the zero
    // test keeps the division valid.
    if (size != 0 && count > SIZE_MAX / size)
        mem_out_of_memory_exit();
    return mem_alloc_or_die(count * size);
}

// Must not return: operator new would call the handler again and retry for as long as the
// allocation fails.
static void mem_new_handler()
{
    mem_out_of_memory_exit();
}

void mem_install_new_handler()
{
    std::set_new_handler(mem_new_handler);
}

// ---- console ring -------------------------------------------------------------

static double console_now()
{
    return g_console_clock ? *g_console_clock : 0.0;
}

void con_print(const char *text)
{
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        log_printf("%s", text);
    else
        log_printf("%s\n", text);
    int slot = g_console_next;
    g_console_next = slot + 1 == CON_LINES ? 0 : slot + 1;
    // Leaves room for the NUL: a 200-byte message keeps 127 bytes in the ring, though the log
    // received it whole.
    size_t keep = len < CON_LINE_BYTES - 1 ? len : CON_LINE_BYTES - 1;
    memcpy(g_console_lines[slot], text, keep);
    g_console_lines[slot][keep] = 0;
    if (g_console_visible < CON_MAX_VISIBLE)
        g_console_visible++;
    g_console_expiry = console_now() + 2.0;
}

void con_printf(const char *fmt, ...)
{
    // Formatted text beyond 1023 bytes is cut here, before it reaches either the log or the ring.
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    con_print(buf);
}

void con_clear()
{
    // Only the texts are emptied; the next slot, the visible count and the expiry keep their
    // values.
    for (int i = 0; i < CON_LINES; i++)
        g_console_lines[i][0] = 0;
}

void con_update_visible()
{
    double now = console_now();
    // Lines vanish one at a time. A message printed at 10 s sets the expiry to 12; the first
    // update after that hides one line, and the next goes no sooner than 5 s later.
    if (now > g_console_expiry && g_console_visible > 0) {
        g_console_visible--;
        g_console_expiry = now + 5.0;
    }
}

// ---- strings ---------------------------------------------------------------

const char *str_pool_intern(const char *text)
{
    if (!s_string_pool_created) {
        array_create(&s_string_pool, (int)sizeof(char *));
        s_string_pool_created = true;
    }
    char **items = (char **)s_string_pool.items;
    for (int i = 0; i < s_string_pool.count; i++)
        if (strcmp(items[i], text) == 0)
            return items[i];
    size_t len = strlen(text);
    // Each text has its own block, so when the pool array grows only the pointers move and
    // addresses already handed out stay valid.
    char *copy = (char *)mem_alloc_or_die(len + 1);
    memcpy(copy, text, len + 1);
    array_append(&s_string_pool, &copy);
    return copy;
}

char *str_replace_suffix(const char *name, const char *suffix, const char *replacement)
{
    size_t name_len = strlen(name), suffix_len = strlen(suffix);
    // The length test must come first, since the unsigned subtraction would wrap for a suffix
    // longer than the name. The comparison is case-sensitive.
    if (suffix_len > name_len || memcmp(name + name_len - suffix_len, suffix, suffix_len) != 0)
        return nullptr;
    size_t k = name_len - suffix_len, rep_len = strlen(replacement);
    char *out = (char *)mem_alloc_or_die(k + rep_len + 1);
    memcpy(out, name, k);
    memcpy(out + k, replacement, rep_len + 1);
    return out;
}

// ---- sorting -----------------------------------------------------------------

static void heap_swap(unsigned char *a, unsigned char *b, int size)
{
    for (int i = 0; i < size; i++) {
        unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Restores the max-heap among the first m elements when only element a may be smaller than its
// children, which sit at 2a + 1 and 2a + 2.
static void heap_sift_down(unsigned char *base, int a, int m, int size,
                           int (*compare)(const void *, const void *))
{
    int c = 2 * a + 1;
    while (c < m) {
        // The larger child is chosen, because it may become the parent of the other.
        if (c + 1 < m && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0)
            c = c + 1;
        if (compare(base + (size_t)c * size, base + (size_t)a * size) <= 0)
            return;
        heap_swap(base + (size_t)a * size, base + (size_t)c * size, size);
        a = c;
        c = 2 * c + 1;
    }
}

void util_heap_sort(void *base, int count, int size, int (*compare)(const void *, const void *))
{
    unsigned char *b = (unsigned char *)base;
    // Elements from count / 2 on have no children, so building starts at the last parent: index 1
    // for five elements.
    for (int a = count / 2 - 1; a >= 0; a--)
        heap_sift_down(b, a, count, size, compare);
    // The largest remaining element goes to position m, which then drops out of the heap, so the
    // sorted part grows from the end.
    for (int m = count - 1; m >= 0; m--) {
        heap_swap(b, b + (size_t)m * size, size);
        heap_sift_down(b, 0, m, size, compare);
    }
}

// ---- random numbers ------------------------------------------------------------

void rng_seed(uint32_t seed)
{
    s_rng_words[0] = seed;
    for (uint32_t i = 1; i < 624; i++)
        s_rng_words[i] = 1812433253u * (s_rng_words[i - 1] ^ (s_rng_words[i - 1] >> 30)) + i;
    // Marks the state as used up, so the next rng_next starts at word 0.
    s_rng_index = 624;
}

// Renews one state word per call instead of all 624 at once. The sequence is the same, because
// each word is renewed in index order just before it is output; word 623, for example, uses words
// 0 and 396, already renewed in this pass.
uint32_t rng_next()
{
    if (s_rng_index >= 624)
        s_rng_index = 0;
    int i = s_rng_index;
    uint32_t y = (s_rng_words[i] & 0x80000000u) | (s_rng_words[(i + 1) % 624] & 0x7fffffffu);
    s_rng_words[i] = s_rng_words[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908b0dfu : 0u);
    s_rng_index = i + 1;
    y = s_rng_words[i];
    // The shifts and masks scramble only the returned copy; the stored word must stay as it is for
    // later steps.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// ---- processor -----------------------------------------------------------------

void cpu_detect_mmx()
{
    unsigned int eax, ebx, ecx, edx;
    // Feature bits come from CPUID leaf 1, where EDX bit 23 reports MMX. __get_cpuid returns 0 if
    // the leaf is not supported.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23)))
        g_cpu_has_mmx = 1;
}

// ---- growable array ------------------------------------------------------------

int array_create(GrowArray *array, int element_size)
{
    array->count = 0;
    array->element_size = element_size;
    array->items = malloc((size_t)16 * (element_size > 0 ? element_size : 1));
    array->capacity = array->items ? 16 : 0;
    return array->items != nullptr;
}

// element must not point into this array, because growing may move the block before the copy is
// made.
int array_append(GrowArray *array, const void *element)
{
    if (array->count == array->capacity) {
        // Doubles in 64 bits so the limit can be tested: from 2^30 elements the result, 2^31, no
        // longer fits the int32_t capacity and is refused. Capacity 0, left by a failed
        // array_create, starts again at 16.
        int64_t new_capacity = array->capacity ? (int64_t)array->capacity * 2 : 16;
        if (new_capacity > 0x7fffffff)
            return 0;
        size_t esize = array->element_size > 0 ? (size_t)array->element_size : 1;
        if ((size_t)new_capacity > SIZE_MAX / esize)
            return 0;
        // The result goes to a separate pointer, because a failed realloc leaves the old block
        // allocated and array->items must still own it.
        void *grown = realloc(array->items, (size_t)new_capacity * esize);
        if (!grown)
            return 0;
        array->items = grown;
        array->capacity = (int32_t)new_capacity;
    }
    unsigned char *slot = (unsigned char *)array->items + (size_t)array->count * array->element_size;
    if (element)
        memcpy(slot, element, array->element_size);
    else
        memset(slot, 0, array->element_size);
    array->count++;
    return 1;
}

// The address holds only until an append moves the block or a removal shifts the elements.
void *array_get(const GrowArray *array, int i)
{
    if (i < 0 || i >= array->count)
        return nullptr;
    return (unsigned char *)array->items + (size_t)i * array->element_size;
}

void array_remove_last(GrowArray *array)
{
    if (array->count > 0)
        array->count--;
}

void array_remove_at(GrowArray *array, int i)
{
    if (i < 0 || i >= array->count)
        return;
    unsigned char *items = (unsigned char *)array->items;
    size_t esize = array->element_size;
    // Closes the gap by moving the count - i - 1 later elements down one place; removing element 1
    // of 4 moves two. The ranges overlap, hence memmove.
    memmove(items + i * esize, items + (i + 1) * esize, (array->count - i - 1) * esize);
    array->count--;
}

void array_release(GrowArray *array)
{
    // free accepts NULL, so releasing twice is harmless. The element size is cleared too, so
    // array_create must run before the array is used again.
    free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
    array->element_size = 0;
}
