/* The contender for the report workbook: libxlsxwriter in its constant-memory mode, writing the
 * same cells (from `cold_driver cells`), timed in a fresh process like ours. Built only where
 * libxlsxwriter is installed; run by bench/compare.py.
 *
 *   xlsxwriter_driver CELLS OUT.xlsx
 *
 * Prints "seconds=... peak_above_table=..." (the cells are read into memory first, untimed). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

static long status_bytes(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, field, length) == 0 && line[length] == ':') value = atol(line + length + 1) * 1024;
    }
    if (status != NULL) fclose(status);
    return value;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: xlsxwriter_driver CELLS OUT.xlsx\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) return 1;
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    if (text == NULL || fread(text, 1, (size_t)size, in) != (size_t)size) return 1;
    fclose(in);
    text[size] = '\0';
    /* Split in place: fields end at tabs, rows at line feeds. */
    size_t rows = 0;
    for (long i = 0; i < size; ++i) rows += text[i] == '\n';
    char** fields = malloc(rows * 14 * sizeof *fields);
    if (fields == NULL) return 1;
    char* at = text;
    for (size_t r = 0; r < rows; ++r) {
        for (int c = 0; c < 14; ++c) {
            fields[r * 14 + c] = at;
            at += strcspn(at, "\t\n");
            *at++ = '\0';
        }
    }

    FILE* reset = fopen("/proc/self/clear_refs", "w");
    if (reset != NULL) {
        fputs("5", reset);
        fclose(reset);
    }
    long before = status_bytes("VmRSS");
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook* workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
    for (size_t r = 0; r < rows; ++r) {
        for (int c = 0; c < 14; ++c) {
            const char* value = fields[r * 14 + c];
            if (r > 0 && c >= 4 && c <= 9) {
                worksheet_write_number(sheet, (lxw_row_t)r, (lxw_col_t)c, strtod(value, NULL), NULL);
            } else {
                worksheet_write_string(sheet, (lxw_row_t)r, (lxw_col_t)c, value, NULL);
            }
        }
    }
    lxw_error closed = workbook_close(workbook);
    clock_gettime(CLOCK_MONOTONIC, &end);
    long peak = status_bytes("VmHWM");
    printf("seconds=%.6f peak_above_table=%ld\n",
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9, peak - before);
    free(fields);
    free(text);
    return closed == LXW_NO_ERROR ? 0 : 1;
}
