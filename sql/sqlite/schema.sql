-- The airline register, SQLite.
-- "INT NOT NULL PRIMARY KEY" (not "INTEGER PRIMARY KEY", which would be the row id): a row
-- without an id is refused and a clashing id is refused on saving.
-- The text columns compare by CP1252_CI_AS, which the program registers on its connection:
-- letter case ignored, accents kept, as the office SQL Server compares them
-- (Latin1_General_CI_AS). A tool without it, such as the sqlite3 shell, reads the rows but
-- cannot compare, sort or write these columns by it: there, name a collation of its own,
-- as in WHERE cidadeSede = 'SAO PAULO' COLLATE NOCASE.
CREATE TABLE IF NOT EXISTS CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100) COLLATE CP1252_CI_AS,
    aeroportoSede VARCHAR(100) COLLATE CP1252_CI_AS,
    quantidadeDeAvioes INT
);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX IF NOT EXISTS CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (cidadeSede);
