-- The airline register, SQLite. Only what every SQLite tool understands: the sqlite3
-- shell and any other SQLite program read, write and check this file.
-- "INT NOT NULL PRIMARY KEY" (not "INTEGER PRIMARY KEY", which would be the row id): a row
-- without an id is refused and a clashing id is refused on saving.
-- The text columns store text as it is. The program's search by city ignores letter case
-- and keeps accents by what its own connection asks in the query; the index below, in
-- SQLite's built-in NOCASE collation, narrows that search to the cities that start like
-- the searched one. In the shell, name a collation of its own for such a search, as in
-- WHERE cidadeSede = 'SAO PAULO' COLLATE NOCASE (NOCASE folds A-Z only).
CREATE TABLE IF NOT EXISTS CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100),
    aeroportoSede VARCHAR(100),
    quantidadeDeAvioes INT
);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (cidadeSede COLLATE NOCASE);
