-- Optional: tells the desks of Cadastro when another tool (psql, a report, an import)
-- writes the register, so that a desk showing the record written says so within moments
-- instead of at its next look. The program's own saves tell the other desks by
-- themselves; it never installs this file. An administrator runs it once, as the owner of
-- the register's table:
--
--     psql -d <register database> -f notify-trigger.sql
--
-- Each insert, change or delete of a row sends the row's id on the channel
-- cadastro_register_changes (a change of the id sends the old and the new one). Removing
-- it: DROP TRIGGER cadastro_notify_change ON CadastroCompanhiaAerea2;
-- DROP FUNCTION cadastro_notify_change();

CREATE OR REPLACE FUNCTION cadastro_notify_change() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'INSERT' THEN
        PERFORM pg_notify('cadastro_register_changes', OLD.id::text);
    END IF;
    IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND NEW.id IS DISTINCT FROM OLD.id) THEN
        PERFORM pg_notify('cadastro_register_changes', NEW.id::text);
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS cadastro_notify_change ON CadastroCompanhiaAerea2;
CREATE TRIGGER cadastro_notify_change
    AFTER INSERT OR UPDATE OR DELETE ON CadastroCompanhiaAerea2
    FOR EACH ROW EXECUTE FUNCTION cadastro_notify_change();
