// The rows of the notification page's table, read the way the program
// writes them: a heard row is grey (its time cell has a bgcolor), a new row
// is not, and a row without a time is a note (more new ones waiting), not a
// message.

// The message rows among `trs` (the table's <tr> elements), in their order:
// [{element, time, text, isNew}].
export function tableRows(trs) {
  return Array.from(trs)
      .filter((tr) => tr.cells.length >= 2 && tr.cells[0].textContent.trim() !== '')
      .map((tr) => ({
        element: tr,
        time: tr.cells[0].textContent.trim(),
        text: tr.cells[1].textContent.trim(),
        isNew: !tr.cells[0].hasAttribute('bgcolor'),
      }));
}
