-- The airline register, PostgreSQL. Identifiers are unquoted, so the server keeps them in
-- lower case; the program matches column names without regard to letter case.
CREATE TABLE CadastroCompanhiaAerea2 (
    id INT NOT NULL PRIMARY KEY,
    codigo INT,
    cidadeSede VARCHAR(100),
    aeroportoSede VARCHAR(100),
    quantidadeDeAvioes INT
);
CREATE INDEX CadastroCompanhiaAerea2_codigo ON CadastroCompanhiaAerea2 (codigo);
CREATE INDEX CadastroCompanhiaAerea2_cidadeSede ON CadastroCompanhiaAerea2 (cidadeSede);
